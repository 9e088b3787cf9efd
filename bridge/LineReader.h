#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Splits a byte stream into lines, holding at most `maxLineBytes` of an unfinished line: a line
// that grows past the bound is reported once and its bytes are dropped up to its line feed, so a
// peer that never ends a line cannot make the bridge hold more.
class LineReader {
public:
    using LineHandler = std::function<void(std::string_view line)>;
    using TooLongHandler = std::function<void()>;

    explicit LineReader(std::size_t maxLineBytes)
        : maxLineBytes_(maxLineBytes)
    {
    }

    // Every complete line of what came so far (without its line feed, empty ones included), in
    // order, and `tooLong` once for each line over the bound.
    void feed(std::string_view bytes, const LineHandler& onLine, const TooLongHandler& tooLong);

    // The bytes of the unfinished line held now.
    std::size_t pending() const { return buffer_.size(); }

private:
    std::size_t maxLineBytes_;
    std::string buffer_;
    bool discarding_ = false;
};
