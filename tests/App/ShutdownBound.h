#pragma once

// Milliseconds the real program may take from the termination signal to its end, whatever its
// workers are doing.
inline constexpr int shutdownBoundMs = 15000;
