#pragma once

#include "Util/EnumText.h"

// A tracked repository's priority, as the user sets it in the configuration and as project
// metadata records it. Kept apart from the configuration record so that metadata can name it alone.
enum class RepoConfigPriority { low, normal, high };

template <> struct EnumTraits<RepoConfigPriority> {
    static constexpr std::array<std::string_view, 3> names{"low", "normal", "high"};
};
