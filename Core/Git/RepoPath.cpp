#include "RepoPath.h"

#include "Util/PathHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace RepoPath {

QString canonical(const QString& path)
{
    const QString given = QDir::current().absoluteFilePath(PathHelpers::expandTilde(path));
    const QString resolved = QFileInfo(given).canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;

    // Nothing there: resolve what does exist and keep the missing tail as written.
    const QString absolute = QDir::cleanPath(given);
    QString existing = absolute;
    QString tail;
    while (existing != QLatin1String("/") && !existing.isEmpty()) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        tail = existing.mid(cut) + tail;
        existing = cut > 0 ? existing.left(cut) : QStringLiteral("/");
        const QString base = QFileInfo(existing).canonicalFilePath();
        if (!base.isEmpty())
            return base == QLatin1String("/") ? tail : base + tail;
    }
    return absolute;
}

} // namespace RepoPath
