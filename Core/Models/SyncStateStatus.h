#pragma once

#include "Util/EnumText.h"

// How a repository stands against its remote after a sync. The engine never computes
// branchMismatch or unknown, but both are valid in files and have labels on screen.
enum class SyncStatus {
    synced,
    needsPush,
    needsPull,
    diverged,
    noUpstream,
    remoteOnly,
    localOnly,
    accountMissing,
    branchMismatch,
    remoteInaccessible,
    unknown
};

template <> struct EnumTraits<SyncStatus> {
    static constexpr std::array<std::string_view, 11> names{
        "synced",    "needsPush",      "needsPull",      "diverged",           "noUpstream", "remoteOnly",
        "localOnly", "accountMissing", "branchMismatch", "remoteInaccessible", "unknown"};
};
