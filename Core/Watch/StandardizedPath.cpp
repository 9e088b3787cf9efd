#include "Watch/StandardizedPath.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// The home folder of `user`, or an empty text when the password database does not know them.
QString homeOf(const QString& user)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(QFile::encodeName(user).constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QFile::decodeName(found->pw_dir);
}

QString expandTilde(const QString& path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = user.isEmpty() ? QDir::homePath() : homeOf(user);
    if (home.isEmpty())
        return path;
    return slash < 0 ? home : home + path.mid(slash);
}

} // namespace

QString standardizedPath(const QString& path)
{
    const QString expanded = expandTilde(path);
    const bool absolute = expanded.startsWith(u'/');
    QStringList parts;
    for (const QString& part : expanded.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        // A relative path has no fixed parent to step back to, so ".." stays there.
        if (absolute && part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    const QString joined = parts.join(u'/');
    return absolute ? u'/' + joined : joined;
}
