/*
 * Opens store files, passing over a leading UTF-8 byte-order mark, and reads them whole into one
 * reused buffer padded for simdjson. InputFile::open must succeed before read, rewind or
 * keepToOwner are used: it records where the content starts and its size, and rewind and
 * ReadBuffer::readAll rely on both. readAll rewinds, grows the buffer only for a file larger than
 * any read before, reads until size() bytes or end of file, then zeroes the padding. Failures come
 * back as text through `why` or InputFile::error().
 */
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
    // Keeps the block when it is big enough: reserving 10, then 4, then 12 MB allocates for 10,
    // keeps it for 4, and reallocates for 12.
    if (m_data && bytes <= m_capacity)
        return true;
    release();
    // The padding is added here and again in release(), so m_capacity holds only the bytes asked
    // for.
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

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ReadStatus InputFile::open(const QString& path, QString& why)
{
    // O_NONBLOCK: a FIFO put in a file's place must not hang the load.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        const int error = errno;
        why = errnoText(error);
        // A missing file or missing folder on its path counts as no data; any other error, such as
        // denied permission, marks the file unreadable.
        return error == ENOENT || error == ENOTDIR ? ReadStatus::absent : ReadStatus::unreadable;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        why = errnoText(errno);
        return ReadStatus::unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        why = QStringLiteral("not a regular file");
        return ReadStatus::unreadable;
    }
    m_size = static_cast<std::size_t>(info.st_size);
    // Some editors save UTF-8 with a byte-order mark in front: the JSON starts after it. Only one
    // is dropped; a second, or one after a blank, is the content's own and does not decode.
    constexpr char byteOrderMark[] = {'\xEF', '\xBB', '\xBF'};
    char head[sizeof byteOrderMark] = {};
    ssize_t got = -1;
    do
        got = ::pread(m_fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    // A file under three bytes fails this test and is read from 0; a 10-byte file starting with
    // the mark gets m_start 3 and m_size 7.
    if (got == ssize_t(sizeof head) && std::memcmp(head, byteOrderMark, sizeof head) == 0) {
        m_start = sizeof byteOrderMark;
        m_size -= m_start;
        if (::lseek(m_fd, off_t(m_start), SEEK_SET) != off_t(m_start)) {
            why = errnoText(errno);
            return ReadStatus::unreadable;
        }
    }
    return ReadStatus::read;
}

std::optional<std::size_t> InputFile::read(char* to, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, to, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            m_error = errnoText(errno);
            return std::nullopt;
        }
    }
}

void InputFile::keepToOwner()
{
    struct stat info {};
    // Only a file owned by the effective user with group or other bits set is changed: 0644
    // becomes 0600.
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::fchmod(m_fd, info.st_mode & 0700);
}

bool InputFile::rewind()
{
    if (::lseek(m_fd, off_t(m_start), SEEK_SET) == off_t(m_start))
        return true;
    m_error = errnoText(errno);
    return false;
}

bool ReadBuffer::readAll(InputFile& file, QString& why)
{
    m_length = 0;
    if (!file.rewind()) {
        why = file.error();
        return false;
    }
    if (!reserve(file.size())) {
        why = QStringLiteral("out of memory");
        return false;
    }
    while (m_length < file.size()) {
        const std::optional<std::size_t> n = file.read(m_data + m_length, file.size() - m_length);
        if (!n) {
            why = file.error();
            // No partial content is left for view() after a failed read.
            m_length = 0;
            return false;
        }
        // A file that shrank since open ends the loop early, leaving length() below size().
        if (*n == 0)
            break;
        m_length += *n;
    }
    // simdjson may read past the end; what it finds there must not look like more JSON.
    std::memset(m_data + m_length, 0, simdjson::SIMDJSON_PADDING);
    return true;
}

} // namespace StoreFiles
