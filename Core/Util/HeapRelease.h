#pragma once

// What the C library's allocator keeps after work that needed much memory for a while. Each thread
// that allocates gets an arena of its own (the store's readers, the scan's workers, the agent's
// workers), and what a thread frees stays in its arena for the next allocation there, never handed
// back to the system: a process that loaded a long history or answered a burst of requests would
// stay resident at its high-water mark for as long as it runs.
namespace HeapRelease {

// Fixes the threshold past which an arena hands the free memory at its top back to the system
// (256 KiB: twice the library's default, which costs the agent's busy workers a give-back and a
// page fault on too many requests). Left to itself the library raises it to twice the largest
// block ever freed from a mapping of its own, up to 64 MiB: after one large file or reply every
// arena, one per thread that ever ran, keeps that much at its top for good. Called once, at start-up.
void fixTrimThreshold();

// Hands every arena's free pages back to the system. Costs a walk over the arenas' free lists (a
// few milliseconds after a large load): for the end of large work, not for every request.
void releaseFree();

} // namespace HeapRelease
