/*
 * Turns a folder given by the user into a repository id, and recovers the bytes on disk behind a
 * path whose folder names were not valid UTF-8. canonical asks QFileInfo first and, for a missing
 * path, resolves the longest existing ancestor instead. undecodableOrigin walks the cleaned path
 * one name at a time, and where a name has no direct match it searches the parent folder with
 * survivesAsText.
 */
#include "RepoPath.h"

#include "Util/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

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
    // Each pass moves one trailing name into tail. For "/a/gone/repo" with "/a" resolving to "/b":
    // "/a/gone" fails, then "/a" gives "/b/gone/repo".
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

bool survivesAsText(const QByteArray& nativePath)
{
    return QFile::encodeName(QFile::decodeName(nativePath)) == nativePath;
}

std::optional<QByteArray> undecodableOrigin(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(PathHelpers::expandTilde(path)));
    // Text without a replacement character cannot stand for undecodable bytes, so the disk is
    // never touched.
    if (!absolute.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    QByteArray onDisk;
    bool undecodable = false;
    for (const QString& name : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray direct = onDisk + '/' + QFile::encodeName(name);
        struct stat st {};
        if (::lstat(direct.constData(), &st) == 0) {
            onDisk = direct;
            continue;
        }
        // A missing name that decoded cleanly means the path is really gone.
        if (!name.contains(QChar::ReplacementCharacter))
            return std::nullopt;
        // The folder's entry whose name reads as this text but is not that text's bytes.
        DIR* dir = ::opendir(onDisk.isEmpty() ? "/" : onDisk.constData());
        if (!dir)
            return std::nullopt;
        std::optional<QByteArray> entry;
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray raw(e->d_name);
            // Only names that fail the round trip qualify; the first match wins.
            if (!survivesAsText(raw) && QFile::decodeName(raw) == name) {
                entry = raw;
                break;
            }
        }
        ::closedir(dir);
        if (!entry)
            return std::nullopt;
        onDisk += '/' + *entry;
        undecodable = true;
    }
    // Every name matched directly, so the text path already works.
    if (!undecodable)
        return std::nullopt;
    return onDisk;
}

} // namespace RepoPath
