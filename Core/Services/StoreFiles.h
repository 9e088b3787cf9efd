#pragma once

// The file routines under the store: reads into one reused buffer, and atomic replacement of a
// file written piece by piece.
// Include only from .cpp files (simdjson).

#include "Services/AtomicFile.h"

#include <QString>

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace StoreFiles {

enum class ReadStatus {
    absent,     // no file: no data yet
    unreadable, // a file that exists but cannot be read: it must never be replaced
    read,
};

// A store file open for reading.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a regular file; `why` tells what went wrong otherwise. A UTF-8 byte-order mark in
    // front is passed over: reading starts after it, and it does not count in size(). Every data
    // file, the configuration included, is read through here, so all of them take one alike.
    ReadStatus open(const QString& path, QString& why);
    // The size when opened, without a byte-order mark.
    std::size_t size() const { return m_size; }
    // Up to `count` bytes from the current position; 0 at the end of the file, nothing on an error
    // (error() says which).
    std::optional<std::size_t> read(char* to, std::size_t count);
    // Back to the start of the content (after a byte-order mark).
    bool rewind();
    // Takes from others any access to a file of ours (one an older version wrote 0644): it holds
    // history and tokens. The owner's own bits stay as they are.
    void keepToOwner();
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    std::size_t m_start = 0;
    std::size_t m_size = 0;
    QString m_error;
};

// Files, or parts of them, one after the other, into one buffer that grows to the largest: a load
// touches fresh memory once instead of once per file.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { release(); }

    // Room for `bytes` and simdjson's padding after them.
    bool reserve(std::size_t bytes);
    // The whole file, from its start; false, with `why`, when it cannot be had.
    bool readAll(InputFile& file, QString& why);
    char* data() { return m_data; }
    std::size_t length() const { return m_length; }
    std::size_t capacity() const { return m_capacity; }
    void release();
    simdjson::padded_string_view view() const
    {
        return simdjson::padded_string_view(m_data, m_length, m_capacity + simdjson::SIMDJSON_PADDING);
    }

private:
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
};

// Replaces a file atomically with content written in pieces (see AtomicFile::Stream).
using AtomicStream = AtomicFile::Stream;

} // namespace StoreFiles
