/*
 * Collects audit entries from many threads into per-thread shards and hands them to a single taker
 * in arrival order. add() numbers each entry under its shard's lock and reports whether the writer
 * must be told or the intake is full. take() clears those flags before swapping each shard's
 * vector out, then orders the kept entries by number. waiting() copies the held entries while
 * every shard lock is held.
 */
#include "AuditIntake.h"

#include <algorithm>

std::size_t AuditIntake::shardOfThisThread()
{
    static std::atomic<std::size_t> threads{0};
    // Fixed per thread at its first call, round-robin: the fifth thread gets shard 4, the
    // seventeenth wraps to shard 0.
    thread_local const std::size_t shard = threads.fetch_add(1, std::memory_order_relaxed) % shardCount;
    return shard;
}

AuditIntake::Added AuditIntake::add(AuditLogEntry entry)
{
    Shard& shard = m_shards[shardOfThisThread()];
    {
        std::scoped_lock lock(shard.mutex);
        // Numbered under the shard's lock, so each shard's entries stay in order among themselves.
        shard.entries.emplace_back(m_next.fetch_add(1), std::move(entry));
    }
    Added added;
    // Counts adds across all shards since the last take; with limit 100, the hundredth add reports
    // full.
    added.full = m_count.fetch_add(1) + 1 >= m_limit;
    added.first = !m_waiting.exchange(true);
    return added;
}

void AuditIntake::take(std::size_t keep, const std::function<void(AuditLogEntry&&)>& each)
{
    // Cleared first: an entry added from here on either comes along or tells the writer again.
    m_waiting.store(false);
    m_count.store(0);
    m_order.clear();
    for (Shard& shard : m_shards) {
        {
            std::scoped_lock lock(shard.mutex);
            shard.entries.swap(shard.taken);
        }
        for (Numbered& numbered : shard.taken)
            m_order.push_back(&numbered);
    }
    const auto byArrival = [](const Numbered* a, const Numbered* b) { return a->first < b->first; };
    // With 30 entries and keep 10, passing is 20; nth_element moves the 20 lowest numbers ahead,
    // so only the newest ten are sorted.
    const std::size_t passing = m_order.size() > keep ? m_order.size() - keep : 0;
    if (passing > 0)
        std::nth_element(m_order.begin(), m_order.begin() + std::ptrdiff_t(passing), m_order.end(), byArrival);
    std::sort(m_order.begin() + std::ptrdiff_t(passing), m_order.end(), byArrival);
    for (auto it = m_order.begin() + std::ptrdiff_t(passing); it != m_order.end(); ++it)
        each(std::move((*it)->second));
    m_order.clear();
    for (Shard& shard : m_shards)
        shard.taken.clear();
}

std::vector<AuditLogEntry> AuditIntake::waiting() const
{
    std::vector<const Numbered*> order;
    std::vector<AuditLogEntry> copies;
    // The locks stay held until return, so the copies show every shard at one moment.
    std::array<std::unique_lock<std::mutex>, shardCount> locks;
    for (std::size_t i = 0; i < shardCount; ++i) {
        locks[i] = std::unique_lock(m_shards[i].mutex);
        for (const Numbered& numbered : m_shards[i].entries)
            order.push_back(&numbered);
    }
    std::sort(order.begin(), order.end(), [](const Numbered* a, const Numbered* b) { return a->first < b->first; });
    copies.reserve(order.size());
    for (const Numbered* numbered : order)
        copies.push_back(numbered->second);
    return copies;
}
