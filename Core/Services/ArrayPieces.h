#pragma once

// Reading a large array file in pieces, on several threads, a segment of the file at a time. The
// store writes one array element per indented block, so the text between two elements is always
// "\n  },\n  {": a raw newline cannot stand inside a JSON string, and our writer indents only the
// array's own elements by two. Each such boundary can be turned in place into the end of one array
// and the start of the next ("}]\n [{"), which makes every piece a JSON document of its own that a
// parser of its own reads.
//
// A file not laid out that way (written by hand, minified) has no boundary, or pieces of which one
// fails to read: the caller then reads the whole file as one document, so the outcome never
// depends on the split. Include only from .cpp files (simdjson).

#include "Util/JsonReader.h"
#include "Util/Result.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace ArrayPieces {

class Split {
public:
    // Splits `text` (with simdjson's padding after `length`) into pieces of at least `pieceBytes`
    // bytes each, at element boundaries only. One piece, the whole text, when there is no boundary.
    Split(char* text, std::size_t length, std::size_t pieceBytes);
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;

    std::size_t count() const { return m_pieces.size(); }
    std::string_view text(std::size_t index) const { return m_pieces[index]; }
    // The piece as a padded view: what follows it in the buffer serves as its padding.
    simdjson::padded_string_view piece(std::size_t index) const;

private:
    const char* m_end;
    std::vector<std::string_view> m_pieces;
};

// How many threads may read pieces at once, the caller's included.
std::size_t readerThreads();

// What the readers learn of the records as they read them: nothing.
struct NoDigest {
    template <class R> void add(const std::vector<R>&) {}
};

// Threads that read pieces as arrays of R, kept for a whole file so that each sets up its parser
// once (a parser's buffers are megabytes of fresh memory). Each has its own parser and shared
// texts; the thread that calls wait() reads pieces too. Each also hands every piece it has read to
// a `Digest` of its own (add(const std::vector<R>&)): the records are then still in its cache.
template <class R, class Digest = NoDigest> class Readers {
public:
    explicit Readers(std::size_t pieceBytes)
    {
        m_readers.push_back(std::make_unique<Reader>());
        m_readers.back()->allocate(pieceBytes);
        for (std::size_t t = 1; t < readerThreads(); ++t) {
            try {
                m_readers.push_back(std::make_unique<Reader>());
                Reader* reader = m_readers.back().get();
                m_threads.emplace_back([this, reader, pieceBytes] { run(*reader, pieceBytes); });
            } catch (const std::exception&) {
                if (m_readers.size() > m_threads.size() + 1)
                    m_readers.pop_back();
                break; // fewer threads, same result
            }
        }
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers()
    {
        {
            // A job still running (the caller left between start() and wait()) ends first: its
            // pieces live in the caller's buffer.
            std::unique_lock lock(m_mutex);
            m_failed = true;
            m_done.wait(lock, [&] { return m_busy == 0; });
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // Starts reading the first `count` pieces of `split`, which must stay as it is until wait().
    void start(const Split& split, std::size_t count)
    {
        {
            std::scoped_lock lock(m_mutex);
            m_split = &split;
            m_out.assign(count, {});
            m_next = 0;
            m_failed = false;
            m_busy = m_threads.size();
            ++m_generation;
        }
        m_wake.notify_all();
    }

    // The records per piece, in file order, once every piece is read; nothing when one failed.
    std::optional<std::vector<std::vector<R>>> wait()
    {
        work(*m_readers.front());
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_busy == 0; });
        if (m_failed)
            return std::nullopt;
        return std::move(m_out);
    }

    // What each reader's digest holds; only between jobs.
    std::vector<Digest> takeDigests()
    {
        std::vector<Digest> out;
        for (auto& reader : m_readers)
            out.push_back(std::move(reader->digest));
        return out;
    }

private:
    struct Reader {
        simdjson::ondemand::parser parser;
        JsonTextPool texts;
        Digest digest;
        bool ready = false;
        // Sized once for a piece and the end of the record it stops in; a larger piece (a record
        // of tens of kilobytes) makes the parser grow on its own. Each reader's buffers are fresh
        // memory for every file, so they are kept close to what a piece needs.
        void allocate(std::size_t bytes) { ready = !parser.allocate(bytes + bytes / 4); }
    };

    void run(Reader& reader, std::size_t pieceBytes)
    {
        reader.allocate(pieceBytes);
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop)
                    return;
                seen = m_generation;
            }
            work(reader);
            std::scoped_lock lock(m_mutex);
            if (--m_busy == 0)
                m_done.notify_all();
        }
    }

    void work(Reader& reader)
    {
        const std::size_t count = m_out.size();
        for (std::size_t i = m_next++; i < count && !m_failed; i = m_next++) {
            try {
                auto records = reader.ready ? Json::readArray<R>(reader.parser, m_split->piece(i), &reader.texts)
                                            : Result<std::vector<R>>::failure(QString());
                if (!records) {
                    m_failed = true;
                    return;
                }
                m_out[i] = std::move(records).value();
                reader.digest.add(m_out[i]);
            } catch (...) {
                // Out of memory, say: the whole-file reading that follows meets it again and
                // reports it on the caller's thread.
                m_failed = true;
                return;
            }
        }
    }

    // The caller's reader first, then one per thread.
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::size_t m_generation = 0;
    std::size_t m_busy = 0;
    bool m_stop = false;
    // The job; written by start() while no reader works.
    const Split* m_split = nullptr;
    std::vector<std::vector<R>> m_out;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_failed{false};
};

// How much room readSegments() needs: two segments, each with simdjson's padding.
constexpr std::size_t segmentsBytes(std::size_t segmentBytes)
{
    return 2 * (segmentBytes + simdjson::SIMDJSON_PADDING);
}

// Reads an array text that arrives through `fill` (fill(to, count): bytes read into `to`, 0 at the
// end, nothing on a failure) a segment of up to `segmentBytes` at a time, into the two halves of
// `buffer` (segmentsBytes() long) in turn: while the readers work on one segment, the next is read
// into the other half. Each segment is split into pieces of about `pieceBytes`; the last piece of
// a segment, which may be cut short, goes to the front of the next one.
// The records of each segment go to `consume` (consume(std::vector<std::vector<R>>&&): its pieces
// in file order) on the calling thread, while the readers work on the next segment: what the
// caller does with them (index them, say) costs no time of its own. False when the text cannot be
// read this way (a read error, a piece that fails, an element larger than a segment): whatever
// was consumed by then is to be dropped. With `digests`, it receives the readers' digests (see
// Readers) once the whole text is read.
template <class R, class Digest = NoDigest, class Fill, class Consume>
bool readSegmentsInto(char* buffer, std::size_t segmentBytes, std::size_t pieceBytes, Fill fill, Consume consume,
                      std::vector<Digest>* digests = nullptr)
{
    char* segment = buffer;
    char* following = buffer + segmentBytes + simdjson::SIMDJSON_PADDING;
    // Fills `to` after the `kept` bytes already there; answers the length, or nothing.
    bool end = false;
    auto fillUp = [&](char* to, std::size_t kept) -> std::optional<std::size_t> {
        std::size_t filled = kept;
        while (filled < segmentBytes) {
            const std::optional<std::size_t> n = fill(to + filled, segmentBytes - filled);
            if (!n)
                return std::nullopt;
            if (*n == 0) {
                end = true;
                break;
            }
            filled += *n;
        }
        std::memset(to + filled, 0, simdjson::SIMDJSON_PADDING);
        return filled;
    };

    Readers<R, Digest> readers(pieceBytes);
    std::optional<std::vector<std::vector<R>>> before;
    std::optional<std::size_t> filled = fillUp(segment, 0);
    while (filled) {
        const bool last = end;
        const Split split(segment, *filled, pieceBytes);
        const std::size_t ready = last ? split.count() : split.count() - 1;
        if (ready == 0)
            return false;
        readers.start(split, ready);
        std::optional<std::size_t> next;
        if (!last) {
            const std::string_view rest = split.text(split.count() - 1);
            std::memcpy(following, rest.data(), rest.size());
            next = fillUp(following, rest.size());
        }
        if (before)
            consume(std::move(*before));
        before = readers.wait();
        if (!before)
            return false;
        if (last) {
            consume(std::move(*before));
            if (digests)
                *digests = readers.takeDigests();
            return true;
        }
        std::swap(segment, following);
        filled = next;
    }
    return false;
}

// readSegmentsInto(), all pieces kept and answered at the end; nothing when the text cannot be
// read this way.
template <class R, class Digest = NoDigest, class Fill>
std::optional<std::vector<std::vector<R>>> readSegments(char* buffer, std::size_t segmentBytes, std::size_t pieceBytes,
                                                        Fill fill, std::vector<Digest>* digests = nullptr)
{
    std::vector<std::vector<R>> out;
    const bool read = readSegmentsInto<R, Digest>(
        buffer, segmentBytes, pieceBytes, fill,
        [&](std::vector<std::vector<R>>&& pieces) {
            for (auto& piece : pieces)
                out.push_back(std::move(piece));
        },
        digests);
    if (!read)
        return std::nullopt;
    return out;
}

} // namespace ArrayPieces
