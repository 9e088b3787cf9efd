/*
 * Sets the allocator's trim threshold and arena count at start-up where the environment leaves
 * them unset. It hands freed heap back to the system when asked directly, at an idle moment after
 * releaseWhenIdle(), or once resident memory has grown. Every release clears the pending ask,
 * counts itself and makes what it left resident the gate's new baseline, so releaseIfGrown()
 * measures from the last release of any kind.
 */
#include "HeapRelease.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

namespace HeapRelease {

namespace {

std::atomic<std::uint64_t> releaseCount{0};
std::atomic<bool> asked{false};
std::mutex gateMutex;
GrowthGate gate;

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
    // A variable set to an empty value still counts as set by the user.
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
        // hardware_concurrency() may answer 0, hence at least one; 8 processors cap the arenas at
        // 32.
        const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
        ::mallopt(M_ARENA_MAX, int(4 * processors));
    }
    return settings;
}

void releaseFree()
{
    // The ask is cleared before the trim, so an ask made during the walk stays pending for the
    // next idle moment.
    asked.store(false, std::memory_order_relaxed);
    ::malloc_trim(0);
    ++releaseCount;
    const std::uint64_t left = residentBytes();
    std::scoped_lock lock(gateMutex);
    gate.released(left, GrowthGate::Clock::now());
}

std::uint64_t residentBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return 0;
    return std::uint64_t(resident) * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

bool releaseIfGrown()
{
    const std::uint64_t now = residentBytes();
    if (now == 0)
        return false;
    {
        std::scoped_lock lock(gateMutex);
        const GrowthGate::Clock::time_point at = GrowthGate::Clock::now();
        if (!gate.started()) {
            gate.released(now, at);
            return false;
        }
        if (!gate.due(now, at))
            return false;
    }
    // Called after the lock is let go, because releaseFree() takes gateMutex itself.
    releaseFree();
    return true;
}

void releaseWhenIdle()
{
    asked.store(true, std::memory_order_relaxed);
}

bool releaseAsked()
{
    return asked.load(std::memory_order_relaxed);
}

bool releaseIfAsked()
{
    if (!asked.exchange(false, std::memory_order_relaxed))
        return false;
    releaseFree();
    return true;
}

std::uint64_t releases()
{
    return releaseCount.load();
}

} // namespace HeapRelease
