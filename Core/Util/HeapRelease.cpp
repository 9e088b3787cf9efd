#include "HeapRelease.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace HeapRelease {

namespace {

std::atomic<std::uint64_t> releaseCount{0};

// Whether the tunables text ("name=value:name=value…") sets `name`.
bool tunableSet(std::string_view tunables, std::string_view name)
{
    while (!tunables.empty()) {
        const std::size_t colon = tunables.find(':');
        const std::string_view entry = tunables.substr(0, colon);
        if (entry.substr(0, entry.find('=')) == name)
            return true;
        if (colon == std::string_view::npos)
            break;
        tunables.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace

Settings ours(const std::function<std::optional<std::string>(const char*)>& variable)
{
    const std::string tunables = variable("GLIBC_TUNABLES").value_or(std::string());
    Settings settings;
    settings.trimThreshold =
        !variable("MALLOC_TRIM_THRESHOLD_") && !tunableSet(tunables, "glibc.malloc.trim_threshold");
    settings.arenaMax = !variable("MALLOC_ARENA_MAX") && !tunableSet(tunables, "glibc.malloc.arena_max");
    return settings;
}

Settings configure()
{
    const Settings settings = ours([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (settings.trimThreshold)
        ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    if (settings.arenaMax) {
        const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
        ::mallopt(M_ARENA_MAX, int(4 * processors));
    }
    return settings;
}

void releaseFree()
{
    ::malloc_trim(0);
    ++releaseCount;
}

std::uint64_t releases()
{
    return releaseCount.load();
}

} // namespace HeapRelease
