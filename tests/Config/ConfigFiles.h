#pragma once

#include "Models/AppConfig.h"
#include "Util/JsonWriter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <string>

// Writes `bytes` to `path`, failing the running test when it cannot.
inline void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The settings file a fresh configuration writes. The default configuration is compared through its
// written form: the writer writes every field, so equal texts mean equal configurations field by field.
inline std::string defaultText()
{
    return Json::encode(AppConfig());
}
