#include "InstanceLock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_dir(std::move(other.m_dir))
{
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_dir = std::move(other.m_dir);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Result<InstanceLock> InstanceLock::acquire(const QString& dir)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(fileName);
    // Close-on-exec: a child we start (git, a terminal) must not inherit the lock and keep it
    // after we exit. No links followed: a link in the lock's place must not have us write (and
    // truncate) whatever file it points to, so it is refused.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return Result<InstanceLock>::failure(
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<InstanceLock>::failure(QStringLiteral("cannot open %1: not a regular file").arg(path));
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result<InstanceLock>::failure(QString::fromLatin1(alreadyRunning));
        return Result<InstanceLock>::failure(
            QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // The holder's process id, for a person wondering which process has the folder; not into a
    // file that has other names too (a hard link to some file of the user's).
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (st.st_nlink == 1 && ::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const auto written = ::write(fd, pid.data(), pid.size()); // informative only
    return InstanceLock(fd, dir);
}

std::optional<QString> InstanceLock::folderLost() const
{
    if (m_fd < 0)
        return QStringLiteral("the data folder %1 is not locked by this Tarnwick").arg(m_dir);
    struct stat held {};
    struct stat there {};
    const QByteArray path = QFile::encodeName(m_dir + QLatin1Char('/') + QLatin1String(fileName));
    if (::fstat(m_fd, &held) == 0 && ::lstat(path.constData(), &there) == 0 && held.st_dev == there.st_dev &&
        held.st_ino == there.st_ino)
        return std::nullopt;
    return QStringLiteral("the data folder %1 was moved, replaced or deleted while Tarnwick ran; Tarnwick saves "
                          "nothing there any more, and agents no longer reach it through a socket in that folder. "
                          "Quit and start Tarnwick again to use the folder now at that path")
        .arg(m_dir);
}
