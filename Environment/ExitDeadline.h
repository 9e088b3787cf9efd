#pragma once

#include <chrono>

// The last guard of a bounded shutdown: `bound` after the first arm() the process ends, whatever
// it is doing then. Only a wait that nothing else can break reaches it (a thread stuck in the
// kernel, a flush on a hung disk). The kernel releases the instance lock with the process.
namespace ExitDeadline {

void arm(std::chrono::milliseconds bound);

} // namespace ExitDeadline
