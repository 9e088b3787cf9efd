#pragma once

// What the C library's allocator keeps after work that needed much memory for a while. Each thread
// that allocates gets an arena of its own (the store's readers, the scan's workers, the agent's
// workers), and what a thread frees stays in its arena for the next allocation there, never handed
// back to the system: a process that loaded a long history or answered a burst of requests would
// stay resident at its high-water mark for as long as it runs.
namespace HeapRelease {

// Called once, at start-up, before any other thread runs:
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
void configure();

// Hands every arena's free pages back to the system. Costs a walk over the arenas' free lists (a
// few milliseconds after a large load): for the end of large work, not for every request.
void releaseFree();

} // namespace HeapRelease
