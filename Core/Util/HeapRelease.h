#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the C library's allocator keeps after work that needed much memory for a while. Each thread
// that allocates gets an arena of its own (the store's readers, the scan's workers, the agent's
// workers), and what a thread frees stays in its arena for the next allocation there, never handed
// back to the system: a process that loaded a long history or answered a burst of requests would
// stay resident at its high-water mark for as long as it runs.
namespace HeapRelease {

// What configure() sets; a setting the user or a packager made in the environment stays theirs.
struct Settings {
    bool trimThreshold = false;
    bool arenaMax = false;
};

// Which settings are ours to make, given the process's environment (`variable` answers a variable's
// value, none when unset): the library reads MALLOC_TRIM_THRESHOLD_ and MALLOC_ARENA_MAX, and the
// same two as glibc.malloc.trim_threshold and glibc.malloc.arena_max in GLIBC_TUNABLES, at start-up.
Settings ours(const std::function<std::optional<std::string>(const char*)>& variable);

// Called once, at start-up, before any other thread runs; answers what it set:
// - Fixes the threshold past which an arena hands the free memory at its top back to the system
//   (256 KiB: twice the library's default, which costs the agent's busy workers a give-back and a
//   page fault on too many requests). Left to itself the library raises it to twice the largest
//   block ever freed from a mapping of its own, up to 64 MiB: after one large file or reply every
//   arena, one per thread that ever ran, keeps that much at its top for good.
// - Allows four arenas per processor instead of the library's eight. Every arena that a thread
//   starts keeps about a quarter of a megabyte resident for as long as the process runs, however
//   much of it is free: 32 agent clients at once made 32 arenas, 8 MB that stayed. Threads beyond
//   the count share arenas; with 64 clients the agent's median answer took 40 us longer (about
//   400 us in all).
Settings configure();

// Hands every arena's free pages back to the system. Costs a walk over the arenas' free lists (a
// few milliseconds after a large load), holding each arena's lock in turn: for the end of large
// work and for idle moments, never on the way of a request.
// Any pending ask (below) is met by it.
void releaseFree();
// How many times releaseFree() has run in this process: what tells when it ran.
std::uint64_t releases();

// For work that just let go of much memory while requests may still be coming (the audit log's
// rewrite in the middle of an agent's burst): asks for releaseFree() at the next idle moment
// instead of now. Whoever knows the process is idle calls releaseIfAsked(): the agent socket's
// reader once no request is in hand, the audit writer once no entry came for a while.
void releaseWhenIdle();
bool releaseAsked();
// Runs releaseFree() when it was asked for since the last release; answers whether it ran.
bool releaseIfAsked();

// A long busy stretch has no idle moment, and freeing leaves holes in the arenas that only a
// release hands back. How much the process holds is the gauge: a release is worth its walk only
// once the resident memory has grown past what the last release left by `allowance`. While memory
// stays level (a steady stream of cheap requests) nothing is walked at all.
// Nor is it run more than ten times a second: under a stream of large replies each walk would
// find only what the last few requests left.
class GrowthGate {
public:
    static constexpr std::uint64_t allowance = std::uint64_t(1) << 20;
    static constexpr std::chrono::milliseconds spacing{100};
    using Clock = std::chrono::steady_clock;

    bool due(std::uint64_t residentBytes, Clock::time_point now) const
    {
        return residentBytes > m_baseline + allowance && now >= m_releasedAt + spacing;
    }
    // What a release left resident, and when; a start of zero makes the first reading the baseline.
    void released(std::uint64_t residentBytes, Clock::time_point now)
    {
        m_baseline = residentBytes;
        m_releasedAt = now;
    }
    bool started() const { return m_baseline != 0; }

private:
    std::uint64_t m_baseline = 0;
    Clock::time_point m_releasedAt{};
};

// The process's resident memory in bytes, from /proc/self/statm; zero when it cannot be read.
std::uint64_t residentBytes();
// Runs releaseFree() when the process has grown past its allowance since the last release (the
// first call only takes its measure); answers whether it ran. For a background thread that wakes
// while the process is busy (the audit writer): cheap when nothing is due, one read of statm.
bool releaseIfGrown();

} // namespace HeapRelease
