#include "StoreFiles.h"

#include "Util/LargeMemory.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace StoreFiles {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool ReadBuffer::reserve(std::size_t bytes)
{
    if (m_data && bytes <= m_capacity)
        return true;
    release();
    m_data = static_cast<char*>(LargeMemory::allocate(bytes + simdjson::SIMDJSON_PADDING));
    if (!m_data)
        return false;
    m_capacity = bytes;
    return true;
}

void ReadBuffer::release()
{
    if (m_data)
        LargeMemory::release(m_data, m_capacity + simdjson::SIMDJSON_PADDING);
    m_data = nullptr;
    m_capacity = m_length = 0;
}

ReadStatus ReadBuffer::read(const QString& path, QString& why)
{
    m_length = 0;
    // O_NONBLOCK: a FIFO put in a file's place must not hang the load.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        why = errnoText(error);
        return error == ENOENT || error == ENOTDIR ? ReadStatus::absent : ReadStatus::unreadable;
    }
    auto fail = [&](const QString& text) {
        ::close(fd);
        why = text;
        m_length = 0;
        return ReadStatus::unreadable;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(errnoText(errno));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("not a regular file"));
    const auto size = static_cast<std::size_t>(info.st_size);
    if (!reserve(size))
        return fail(QStringLiteral("out of memory"));
    while (m_length < size) {
        const ssize_t n = ::read(fd, m_data + m_length, size - m_length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errnoText(errno));
        if (n == 0)
            break;
        m_length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // simdjson may read past the end; what it finds there must not look like more JSON.
    std::memset(m_data + m_length, 0, simdjson::SIMDJSON_PADDING);
    return ReadStatus::read;
}

AtomicStream::AtomicStream(const QString& path)
    : m_file(path)
{
    // Writing in place would give up the all-or-nothing promise.
    m_file.setDirectWriteFallback(false);
}

bool AtomicStream::open()
{
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    m_error = m_file.errorString();
    return false;
}

bool AtomicStream::write(const char* data, std::size_t size)
{
    if (m_file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size))
        return true;
    m_error = m_file.errorString();
    return false;
}

bool AtomicStream::commit()
{
    if (!m_file.flush()) {
        m_error = m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    // The data must be on disk before the rename publishes it, or a crash can leave an empty file.
    if (::fsync(m_file.handle()) != 0) {
        m_error = errnoText(errno);
        m_file.cancelWriting();
        return false;
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void AtomicStream::syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void AtomicStream::cancel()
{
    m_file.cancelWriting();
}

} // namespace StoreFiles
