#pragma once

#include "Util/JsonReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string_view>
#include <vector>

// What the real program left in its data folder, read back the way the tests compare it.
namespace DataFolderFiles {

// The records of a store file; none when the file is missing or does not read.
template <class R> std::vector<R> readRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Result<std::vector<R>> records = Json::decodeArray<R>(std::string_view(bytes.constData(), bytes.size()));
    return records.ok() ? std::move(records).value() : std::vector<R>{};
}

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace DataFolderFiles
