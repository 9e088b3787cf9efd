#include "RepoPath.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace RepoPath {

namespace {

std::optional<QString> homeOf(const QString& user)
{
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const auto home = homeOf(user);
    if (!home)
        return path;
    return slash < 0 ? *home : *home + path.mid(slash);
}

QString canonical(const QString& path)
{
    const QString given = QDir::current().absoluteFilePath(expandTilde(path));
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
