#pragma once

// The file routines under the store: whole-file reads into one reused buffer, and atomic
// replacement of a file written piece by piece.
// Include only from .cpp files (simdjson).

#include <QSaveFile>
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

// Whole files, one after the other, into one buffer that grows to the largest: a load touches
// fresh memory once instead of once per file.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ReadStatus read(const QString& path, QString& why);
    char* data() { return m_data; }
    std::size_t length() const { return m_length; }
    std::size_t capacity() const { return m_capacity; }
    void release();
    ~ReadBuffer() { release(); }
    simdjson::padded_string_view view() const
    {
        return simdjson::padded_string_view(m_data, m_length, m_capacity + simdjson::SIMDJSON_PADDING);
    }

private:
    bool reserve(std::size_t bytes);

    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
};

// Replaces a file atomically with content written in pieces: into a temporary file beside it,
// flushed and synced to disk, then renamed over the file. A reader, or the next start after a
// crash, finds the old file or the new one, whole. syncFolder() then makes the rename last.
class AtomicStream {
public:
    explicit AtomicStream(const QString& path);
    bool open();
    bool write(const char* data, std::size_t size);
    // Publishes the new content; on failure the old file stays.
    bool commit();
    // Drops everything written; the old file stays.
    void cancel();
    QString error() const { return m_error; }

    // Makes the renames done in `dir` durable: without it a power cut can bring back the old
    // directory entry. One call covers every file committed there before it.
    static void syncFolder(const QString& dir);

private:
    QSaveFile m_file;
    QString m_error;
};

} // namespace StoreFiles
