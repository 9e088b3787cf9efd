#include "PathHelpers.h"

#include "Log.h"

#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace {

// The home folder of a password-database entry; empty when there is none.
template <class Lookup> QString homeFromPasswd(Lookup lookup)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return {};
        return QFile::decodeName(found->pw_dir);
    }
}

// "~/x" below a home of "/" must not become "//x".
QString joinHome(const QString& home, const QString& rest)
{
    if (home.endsWith(QLatin1Char('/')) && rest.startsWith(QLatin1Char('/')))
        return home.chopped(1) + rest;
    return home + rest;
}

// The folder holds history, confirmation tokens and the agent socket: access that one made by
// hand, or by an older version, gives to others is taken away, when the folder is ours. The
// owner's own bits stay as they are (a folder the user made read-only stays read-only). Someone
// else's folder is left as it is (changing it is not ours to do, and would fail anyway).
void tightenOwnFolder(const QByteArray& dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        const unsigned before = st.st_mode & 07777;
        const unsigned after = st.st_mode & 0700;
        if (::fchmod(fd, after) == 0)
            qCWarning(Log::store).noquote() << QStringLiteral("data folder %1 had mode %2; narrowed to %3")
                                                   .arg(QFile::decodeName(dir))
                                                   .arg(before, 4, 8, QLatin1Char('0'))
                                                   .arg(after, 4, 8, QLatin1Char('0'));
    }
    ::close(fd);
}

} // namespace

namespace PathHelpers {

QString homeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')))
        return home;
    const QString fromPasswd = homeFromPasswd([](passwd* entry, char* buf, size_t size, passwd** found) {
        return getpwuid_r(getuid(), entry, buf, size, found);
    });
    return fromPasswd.isEmpty() ? QStringLiteral("/") : fromPasswd;
}

QString expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return joinHome(homeDir(), rest);
    const QByteArray name = QFile::encodeName(user);
    const QString home = homeFromPasswd([&name](passwd* entry, char* buf, size_t size, passwd** found) {
        return getpwnam_r(name.constData(), entry, buf, size, found);
    });
    return home.isEmpty() ? path : joinHome(home, rest);
}

QString appSupportDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory rules say a relative value is invalid and must be ignored.
    if (!base.startsWith(QLatin1Char('/')))
        base = joinHome(homeDir(), QStringLiteral("/.local/share"));
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString dir = joinHome(base, QStringLiteral("/Tarnwick"));

    // Each missing level is made private, as the base directory rules ask; existing levels above
    // ours are left as they are.
    const QByteArray encoded = QFile::encodeName(dir);
    for (qsizetype slash = encoded.indexOf('/', 1); slash > 0; slash = encoded.indexOf('/', slash + 1))
        ::mkdir(encoded.left(slash).constData(), 0700);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno == EEXIST)
        tightenOwnFolder(encoded);
    return dir;
}

std::optional<QString> tooLongForTheSystem(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // PATH_MAX counts the terminating NUL.
    if (native.size() >= PATH_MAX)
        return QStringLiteral("the path is %1 bytes long, and Linux opens paths of at most %2 bytes")
            .arg(native.size())
            .arg(PATH_MAX - 1);
    for (const QByteArray& name : native.split('/'))
        if (name.size() > NAME_MAX)
            return QStringLiteral("a name in the path is %1 bytes long, and Linux allows at most %2 bytes per name")
                .arg(name.size())
                .arg(NAME_MAX);
    return std::nullopt;
}

} // namespace PathHelpers
