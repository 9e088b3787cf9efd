/*
 * Writes test files, making the parent folders first and failing the running test with the path
 * named when any step fails.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace TestFiles {

bool writeFile(const QString& path, const QByteArray& content, Write how)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QIODevice::OpenMode mode =
        how == Write::append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    bool written = file.open(mode) && file.write(content) == content.size();
    file.close();
    // Executable mode truncates like replace; the owner's execute bit is added only after the
    // whole content is written and the file closed.
    if (written && how == Write::executable)
        written = file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    if (!written)
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    return written;
}

} // namespace TestFiles
