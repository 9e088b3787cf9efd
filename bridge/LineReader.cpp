#include "LineReader.h"

void LineReader::feed(std::string_view bytes, const LineHandler& onLine, const TooLongHandler& tooLong)
{
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        if (discarding_) {
            // The rest of a line already reported too long.
        } else if (buffer_.size() + piece.size() > maxLineBytes_) {
            buffer_.clear();
            buffer_.shrink_to_fit();
            discarding_ = true;
            tooLong();
        } else if (newline != std::string_view::npos && buffer_.empty()) {
            onLine(piece);
        } else {
            buffer_.append(piece);
            if (newline != std::string_view::npos) {
                // Moved out first: the handler may feed again (it never does today) or throw.
                const std::string line = std::move(buffer_);
                buffer_.clear();
                onLine(line);
            }
        }
        if (newline == std::string_view::npos)
            return;
        discarding_ = false;
        bytes.remove_prefix(newline + 1);
    }
}
