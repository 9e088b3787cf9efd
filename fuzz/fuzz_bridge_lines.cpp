// Standard input of the bridge as an MCP client (or anything attached to it) may send it: the
// line splitting with its bound, in chunks of any size, and the reading of every line it lets
// through as JSON.
#include "JSONValue.h"
#include "LineReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Event {
    bool tooLong = false;
    std::string line;
    bool operator==(const Event&) const = default;
};

// What the reader must report for `stream` under `bound`: each line within the bound, and one
// "too long" for each line (finished or not) past it.
std::vector<Event> expected(std::string_view stream, std::size_t bound)
{
    std::vector<Event> events;
    while (!stream.empty()) {
        const std::size_t newline = stream.find('\n');
        const std::string_view segment = stream.substr(0, newline);
        if (segment.size() > bound)
            events.push_back({true, {}});
        else if (newline != std::string_view::npos)
            events.push_back({false, std::string(segment)});
        if (newline == std::string_view::npos)
            break;
        stream.remove_prefix(newline + 1);
    }
    return events;
}

// A value the bridge reads back writes out as a fixed point.
void checkJSON(std::string_view line)
{
    std::string first;
    try {
        first = JSONValue::parse(replaceInvalidUtf8(line)).jsonString();
    } catch (const JSONReadError&) {
        return;
    }
    try {
        if (JSONValue::parse(first).jsonString() != first)
            std::abort();
    } catch (const JSONReadError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the bound and the chunking; the rest is the stream.
    const std::size_t bound = 1 + data[0];
    const std::size_t chunk = 1 + data[1] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    LineReader reader(bound);
    std::vector<Event> events;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        reader.feed(
            stream.substr(at, chunk),
            [&](std::string_view line) {
                if (line.size() > bound || line.find('\n') != std::string_view::npos)
                    std::abort();
                events.push_back({false, std::string(line)});
            },
            [&] {
                events.push_back({true, {}});
            });
        if (reader.pending() > bound)
            std::abort();
    }
    if (events != expected(stream, bound))
        std::abort();
    for (const Event& event : events)
        if (!event.tooLong)
            checkJSON(event.line);
    return 0;
}
