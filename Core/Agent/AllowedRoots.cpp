#include "AllowedRoots.h"

#include "Util/PathHelpers.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// realpath() of the path, or empty when it fails; `missing` tells whether it failed because a
// component does not exist.
QString realPath(const QString& path, bool& missing)
{
    const QByteArray native = path.toUtf8();
    char resolved[PATH_MAX];
    if (::realpath(native.constData(), resolved)) {
        missing = false;
        return QString::fromUtf8(resolved);
    }
    missing = errno == ENOENT || errno == ENOTDIR;
    return {};
}

} // namespace

QString AllowedRoots::canonical(const QString& path)
{
    QString absolute = path;
    if (absolute == QLatin1String("~") || absolute.startsWith(QLatin1String("~/")))
        absolute = PathHelpers::homeDir() + absolute.mid(1);
    // Another user's home is never where an agent's path leads.
    if (!absolute.startsWith(QLatin1Char('/')) || absolute.contains(QChar(0)))
        return {};

    QStringList components;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String("."))
            components.push_back(part);

    // The longest existing prefix is resolved by the file system (links and ".." as the kernel
    // follows them); what does not exist yet is appended as written, but a ".." in it could only be
    // resolved by guessing, so such a path is refused.
    QStringList tail;
    while (true) {
        const QString prefix = QLatin1Char('/') + components.join(QLatin1Char('/'));
        bool missing = false;
        QString resolved = realPath(prefix, missing);
        if (!resolved.isEmpty()) {
            for (const QString& part : tail) {
                if (part == QLatin1String(".."))
                    return {};
                if (!resolved.endsWith(QLatin1Char('/')))
                    resolved += QLatin1Char('/');
                resolved += part;
            }
            return resolved;
        }
        if (!missing || components.isEmpty())
            return {};
        tail.prepend(components.takeLast());
    }
}

QStringList AllowedRoots::canonicalRoots(const QStringList& roots)
{
    QStringList resolved;
    for (const QString& root : roots) {
        const QString r = canonical(root);
        if (!r.isEmpty() && !resolved.contains(r))
            resolved.append(r);
    }
    return resolved;
}

QString AllowedRoots::resolveInside(const QString& path, const QStringList& roots)
{
    const QString c = canonical(path);
    if (c.isEmpty())
        return {};
    for (QString r : canonicalRoots(roots)) {
        if (c == r)
            return c;
        if (!r.endsWith(QLatin1Char('/')))
            r += QLatin1Char('/');
        if (c.startsWith(r))
            return c;
    }
    return {};
}
