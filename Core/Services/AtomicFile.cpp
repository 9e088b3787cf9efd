#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The mode a file made with open(2) and 0666 would get: the temporary file starts as 0600 and is
// given this before it takes the file's place, as the file an ordinary write would have made.
mode_t defaultFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return 0666 & ~mode_t(mask);
        }
    }
    return 0600;
}

} // namespace

namespace AtomicFile {

Stream::Stream(const QString& path)
    : m_path(QFile::encodeName(path))
{
}

Stream::~Stream()
{
    cancel();
}

bool Stream::fail(int code)
{
    m_error = systemError(code);
    cancel();
    return false;
}

bool Stream::open()
{
    cancel();
    m_error.clear();
    m_temp = m_path + ".XXXXXX";
    // A fresh name of our own, created exclusively: nothing already there (a link planted under a
    // guessed name included) is ever opened.
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int code = errno;
        m_temp.clear();
        return fail(code);
    }
    // An existing regular file keeps its mode; a new one (or one replacing a link) gets the usual.
    struct stat st {};
    const mode_t mode =
        ::lstat(m_path.constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : defaultFileMode();
    if (::fchmod(m_fd, mode) != 0)
        return fail(errno);
    return true;
}

bool Stream::write(const char* data, std::size_t size)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not open for writing");
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        data += n;
        size -= std::size_t(n);
        m_written += n;
    }
    return true;
}

bool Stream::commit()
{
    return sync() && publish();
}

void Stream::startWriteback()
{
    if (m_fd < 0 || m_written == m_writebackStarted)
        return;
    ::sync_file_range(m_fd, m_writebackStarted, m_written - m_writebackStarted, SYNC_FILE_RANGE_WRITE);
    m_writebackStarted = m_written;
}

bool Stream::sync()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not open for writing");
        return false;
    }
    // The data must be on disk before the rename publishes it, or a crash can leave an empty file.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    m_synced = true;
    return true;
}

bool Stream::publish()
{
    if (m_fd < 0 || !m_synced) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not on disk yet");
        return false;
    }
    const int fd = std::exchange(m_fd, -1);
    m_synced = false;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_temp.constData(), m_path.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    return true;
}

void Stream::cancel()
{
    m_synced = false;
    m_written = m_writebackStarted = 0;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

void Stream::syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool write(const QString& path, QByteArrayView bytes, QString* error)
{
    Stream file(path);
    const bool written = file.open() && file.write(bytes.data(), std::size_t(bytes.size())) && file.commit();
    if (!written) {
        if (error)
            *error = file.error();
        return false;
    }
    Stream::syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool makePrivateFolder(const QString& dir)
{
    const QString absolute = QDir::cleanPath(QDir(dir).absolutePath());
    QString current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0)
            continue;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(QFile::encodeName(absolute).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int removeLeftovers(const QString& path)
{
    const QFileInfo file(path);
    const QString prefix = file.fileName() + QLatin1Char('.');
    const QDir dir = file.absoluteDir();
    int removed = 0;
    for (const QString& name :
         dir.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        // mkostemp's letters only: a file the user named alike stays.
        if (suffix.size() != 6 || !std::all_of(suffix.begin(), suffix.end(),
                                               [](QChar c) { return c.unicode() < 128 && std::isalnum(c.unicode()); }))
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace AtomicFile
