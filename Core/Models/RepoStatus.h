#pragma once

#include "Util/EnumText.h"

#include <vector>

// Status flags the activity aggregator derives from a snapshot. Equality of status lists is
// std::vector's: same length, same order.
enum class RepoStatus { synced, needsCommit, needsPush, behindRemote, activeToday, inactive, stale, noRemote,
                        detachedHead, error };

template <>
struct EnumTraits<RepoStatus> {
    static constexpr std::array<std::string_view, 10> names{"synced",   "needsCommit", "needsPush", "behindRemote",
                                                            "activeToday", "inactive", "stale",     "noRemote",
                                                            "detachedHead", "error"};
};

using RepoStatusList = std::vector<RepoStatus>;
