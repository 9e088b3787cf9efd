#include "ArrayPieces.h"

#include <sched.h>

#include <cstring>

namespace ArrayPieces {

namespace {

constexpr std::string_view boundary = "\n  },\n  {";
// Where in the boundary the first piece's array closes (the comma) and the next one's opens
// (the space before the brace).
constexpr std::size_t closeAt = 4;
constexpr std::size_t openAt = 7;

constexpr std::size_t maxThreads = 8;

} // namespace

Split::Split(char* text, std::size_t length, std::size_t pieceBytes)
    : m_end(text + length)
{
    std::size_t start = 0;
    std::size_t from = pieceBytes;
    while (from < length) {
        const void* found = ::memmem(text + from, length - from, boundary.data(), boundary.size());
        if (!found)
            break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        text[at + closeAt] = ']';
        text[at + openAt] = '[';
        m_pieces.emplace_back(text + start, at + closeAt + 1 - start);
        start = at + openAt;
        from = start + pieceBytes;
    }
    m_pieces.emplace_back(text + start, length - start);
}

simdjson::padded_string_view Split::piece(std::size_t index) const
{
    const std::string_view p = m_pieces[index];
    const std::size_t capacity = static_cast<std::size_t>(m_end - p.data()) + simdjson::SIMDJSON_PADDING;
    return simdjson::padded_string_view(p.data(), p.size(), capacity);
}

std::size_t readerThreads()
{
    // The processors this process may run on (a container or taskset can allow fewer than the
    // machine has).
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = std::max(1, CPU_COUNT(&allowed));
    return std::min(cores, maxThreads);
}

} // namespace ArrayPieces
