#pragma once

// Reading a large array file in pieces, on several threads. The store writes one array element
// per indented block, so the text between two elements is always "\n  },\n  {": a raw newline
// cannot stand inside a JSON string, and our writer indents only the array's own elements by two.
// Each such boundary can be turned in place into the end of one array and the start of the next
// ("}]\n [{"), which makes every piece a JSON document of its own that a parser of its own reads.
//
// A file not laid out that way (written by hand, minified) gives one piece, or pieces of which
// one fails to read: the caller then puts the bytes back and reads the whole text as one document,
// so the outcome never depends on the split. Include only from .cpp files (simdjson).

#include "Util/JsonReader.h"
#include "Util/Result.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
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
    std::size_t largest() const;
    // The piece as a padded view: what follows it in the buffer serves as its padding.
    simdjson::padded_string_view piece(std::size_t index) const;
    // Puts back every byte the split changed.
    void undo();

private:
    struct Edit {
        char* at;
        char original;
    };
    char* m_text;
    std::size_t m_length;
    std::vector<std::string_view> m_pieces;
    std::vector<Edit> m_edits;
};

// How many threads read pieces at once.
std::size_t readerThreads(std::size_t pieces);

// Reads every piece as an array of R, on up to readerThreads() threads, each with its own parser
// and shared texts. The records come back per piece, in file order; nothing when a piece failed.
template <class R> std::optional<std::vector<std::vector<R>>> readRecords(const Split& split)
{
    std::vector<std::vector<R>> out(split.count());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        simdjson::ondemand::parser parser;
        // Sized once for the largest piece: a parser growing piece by piece takes fresh memory
        // each time.
        if (parser.allocate(split.largest())) {
            failed = true;
            return;
        }
        JsonTextPool texts;
        for (std::size_t i = next++; i < split.count() && !failed; i = next++) {
            try {
                auto records = Json::readArray<R>(parser, split.piece(i), &texts);
                if (!records) {
                    failed = true;
                    return;
                }
                out[i] = std::move(records).value();
            } catch (...) {
                // Out of memory, say: the whole-text reading that follows meets it again and
                // reports it on the caller's thread.
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t threads = readerThreads(split.count());
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::exception&) {
            break; // fewer threads, same result
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        return std::nullopt;
    return out;
}

} // namespace ArrayPieces
