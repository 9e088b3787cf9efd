#pragma once

#include "Util/EnumText.h"

// The section the settings screen shows; not stored in "config.json".
enum class SettingsSection { general, repositories, reminders, sync, ai, agent };

template <> struct EnumTraits<SettingsSection> {
    static constexpr std::array<std::string_view, 6> names{"general", "repositories", "reminders",
                                                           "sync",    "ai",           "agent"};
};
