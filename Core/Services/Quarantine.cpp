#include "Quarantine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

bool quarantine(const QString& path)
{
    return quarantine(path, QDateTime::currentSecsSinceEpoch());
}

bool quarantine(const QString& path, qint64 unixSeconds)
{
    const QFileInfo info(path);
    const QString target =
        info.path() + QLatin1Char('/') + info.fileName() + QLatin1String(".corrupt-") + QString::number(unixSeconds);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    // Never over an existing name: two bad files within one second would otherwise lose the first.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without that flag: a hard link cannot replace an existing name either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    return ::unlink(from.constData()) == 0;
}
