#pragma once

// A keyed collection for the store's largest histories (commits, day activity): the records in
// insertion order, in a few large segments, with a hash index of their places beside them. Unlike
// a hash map of nodes it holds no key text of its own (the key is read off the record) and keeps
// each record where it was first put. A load hands over the arrays its readers filled as whole
// segments, so hundreds of thousands of records are never moved or copied a second time.
//
// `Key` supplies `static std::size_t hash(const R&)` and `static bool equal(const R&, const R&)`.

#include "Util/LargeMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

template <class R, class Key> class RecordTable {
    using Segment = std::vector<R>;

public:
    using value_type = R;
    using mapped_type = R;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = R;
        using difference_type = std::ptrdiff_t;
        using pointer = const R*;
        using reference = const R&;

        const_iterator() = default;
        const R& operator*() const { return (*m_segments)[m_segment][m_offset]; }
        const R* operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++m_offset;
            settle();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const
        {
            return m_segment == other.m_segment && m_offset == other.m_offset;
        }

    private:
        friend class RecordTable;
        const_iterator(const std::vector<Segment>* segments, std::size_t segment)
            : m_segments(segments)
            , m_segment(segment)
        {
            settle();
        }
        void settle()
        {
            while (m_segment < m_segments->size() && m_offset >= (*m_segments)[m_segment].size()) {
                ++m_segment;
                m_offset = 0;
            }
        }
        const std::vector<Segment>* m_segments = nullptr;
        std::size_t m_segment = 0;
        std::size_t m_offset = 0;
    };

    // The record held under the key of `probe`, if any.
    const R* lookup(const R& probe) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::uint32_t hash = hashOf(probe);
        for (std::size_t i = hash & mask(); m_slots[i].segment != 0; i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            const R& held = m_segments[slot.segment - 1][slot.offset];
            if (slot.hash == hash && Key::equal(held, probe))
                return &held;
        }
        return nullptr;
    }

    const_iterator begin() const { return const_iterator(&m_segments, 0); }
    const_iterator end() const { return const_iterator(&m_segments, m_segments.size()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Sizes the index for `count` records.
    void reserve(std::size_t count)
    {
        if (m_slots.size() < slotsFor(count))
            rebuildIndex(slotsFor(count));
    }

    // Replaces the record with the same key where it stands, or appends it. Answers false when a
    // record with that key was there and same(it, record) holds: then nothing changed.
    // replacing(old, record) is told before a record is replaced.
    template <class Same, class Replacing> bool upsert(R record, Same same, Replacing replacing)
    {
        growIndexFor(m_size + 1);
        const std::uint32_t hash = hashOf(record);
        if (R* existing = find(record, hash)) {
            if (same(*existing, record))
                return false;
            replacing(*existing, record);
            *existing = std::move(record);
            return true;
        }
        if (m_segments.empty())
            m_segments.emplace_back();
        checkLimits(m_segments.size() - 1, m_segments.back().size());
        m_segments.back().push_back(std::move(record));
        ++m_size;
        place(hash, m_segments.size() - 1, m_segments.back().size() - 1);
        return true;
    }
    template <class Same> bool upsert(R record, Same same)
    {
        return upsert(std::move(record), same, [](const R&, const R&) {});
    }
    void upsert(R record)
    {
        upsert(std::move(record), [](const R&, const R&) { return false; });
    }

    // Appends the records as upserts in order, taking the array over as it stands when no key
    // repeats (the usual case for a file this store wrote).
    void append(Segment records)
    {
        if (records.empty())
            return;
        growIndexFor(m_size + records.size());
        const std::size_t segment = m_segments.size();
        checkLimits(segment, records.size());
        m_segments.push_back(std::move(records));
        Segment& added = m_segments.back();
        // All keys hashed first, then placed with the slot a few records ahead already on its
        // way into the cache: the index is far larger than the cache, and each placement would
        // otherwise wait on memory.
        std::vector<std::uint32_t> hashes(added.size());
        for (std::size_t offset = 0; offset < added.size(); ++offset)
            hashes[offset] = hashOf(added[offset]);
        constexpr std::size_t ahead = 8;
        std::vector<bool> replaced;
        for (std::size_t offset = 0; offset < added.size(); ++offset) {
            if (offset + ahead < added.size())
                __builtin_prefetch(&m_slots[hashes[offset + ahead] & mask()]);
            const std::uint32_t hash = hashes[offset];
            if (R* existing = find(added[offset], hash)) {
                *existing = std::move(added[offset]);
                replaced.resize(added.size());
                replaced[offset] = true;
            } else {
                ++m_size;
                place(hash, segment, offset);
            }
        }
        if (!replaced.empty()) {
            // Rare: drop the records that went into earlier places, and index afresh.
            std::size_t offset = 0;
            std::erase_if(added, [&](const R&) { return replaced[offset++]; });
            if (added.empty())
                m_segments.pop_back();
            rebuildIndex(m_slots.size());
        }
    }

    // Keeps the order of the records that stay. Answers how many went.
    template <class Remove> std::size_t removeIf(Remove remove)
    {
        std::size_t removed = 0;
        for (Segment& segment : m_segments)
            removed += std::erase_if(segment, remove);
        if (removed == 0)
            return 0;
        std::erase_if(m_segments, [](const Segment& s) { return s.empty(); });
        m_size -= removed;
        rebuildIndex(m_slots.size());
        return removed;
    }

private:
    // segment 0 marks an empty slot; a record's slot holds its segment + 1.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t segment = 0;
        std::uint32_t offset = 0;
    };

    static void checkLimits(std::size_t segment, std::size_t count)
    {
        if (segment >= UINT32_MAX - 1 || count >= UINT32_MAX)
            throw std::length_error("too many records for one collection");
    }
    // At most half the slots in use keeps the probe sequences short.
    static std::size_t slotsFor(std::size_t count)
    {
        std::size_t slots = 16;
        while (slots < count * 2)
            slots *= 2;
        return slots;
    }
    void growIndexFor(std::size_t count)
    {
        if (m_slots.size() < slotsFor(count))
            rebuildIndex(slotsFor(std::max(count, m_size * 2)));
    }
    std::size_t mask() const { return m_slots.size() - 1; }
    static std::uint32_t hashOf(const R& record)
    {
        const std::uint64_t h = Key::hash(record);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    R& at(const Slot& slot) { return m_segments[slot.segment - 1][slot.offset]; }

    R* find(const R& record, std::uint32_t hash)
    {
        for (std::size_t i = hash & mask(); m_slots[i].segment != 0; i = (i + 1) & mask())
            if (m_slots[i].hash == hash && Key::equal(at(m_slots[i]), record))
                return &at(m_slots[i]);
        return nullptr;
    }
    void place(std::uint32_t hash, std::size_t segment, std::size_t offset)
    {
        std::size_t i = hash & mask();
        while (m_slots[i].segment != 0)
            i = (i + 1) & mask();
        m_slots[i] = {hash, static_cast<std::uint32_t>(segment + 1), static_cast<std::uint32_t>(offset)};
    }
    void rebuildIndex(std::size_t slotCount)
    {
        m_slots.assign(slotCount, Slot{});
        for (std::size_t s = 0; s < m_segments.size(); ++s)
            for (std::size_t offset = 0; offset < m_segments[s].size(); ++offset)
                place(hashOf(m_segments[s][offset]), s, offset);
    }

    std::vector<Segment> m_segments;
    std::size_t m_size = 0;
    std::vector<Slot, LargeMemory::Allocator<Slot>> m_slots;
};
