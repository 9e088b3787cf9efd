#pragma once

#include "Models/AuditLogEntry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Where the agent's grouped audit entries wait for the store's writer. Many workers add at once,
// so the entries go to one of several shards, each behind a lock of its own that is held only to
// put one entry in a vector that keeps its room: no worker waits on the store's lock, and hardly
// ever on another worker. Each entry carries the number it was given on arrival, so the shards
// give them back in the order they came.
class AuditIntake {
public:
    struct Added {
        // The first since the last take: the caller tells the writer (once per group, not per entry).
        bool first = false;
        // The intake holds `limit` entries or more: the writer has fallen behind, and the caller
        // takes them itself.
        bool full = false;
    };
    explicit AuditIntake(std::size_t limit)
        : m_limit(limit)
    {
    }

    Added add(AuditLogEntry entry);
    // Hands the newest `keep` entries added so far to `each`, in the order they came, and empties
    // the intake; older ones would only pass through a log that keeps `keep`, and are dropped.
    // One taker at a time (the store's lock).
    void take(std::size_t keep, const std::function<void(AuditLogEntry&&)>& each);
    // Copies of the entries waiting, in the order they came.
    std::vector<AuditLogEntry> waiting() const;

private:
    using Numbered = std::pair<std::uint64_t, AuditLogEntry>;
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::vector<Numbered> entries;
        // What the last take moved out, emptied but keeping its room (the taker's alone).
        std::vector<Numbered> taken;
    };
    static constexpr std::size_t shardCount = 16;
    static std::size_t shardOfThisThread();

    std::array<Shard, shardCount> m_shards;
    const std::size_t m_limit;
    std::atomic<std::uint64_t> m_next{0};
    std::atomic<std::size_t> m_count{0};
    std::atomic<bool> m_waiting{false};
    // The order of a take across the shards (the taker's alone).
    std::vector<Numbered*> m_order;
};
