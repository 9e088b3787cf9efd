#pragma once

#include "Util/DateHelpers.h"

#include <optional>

// Pins the week rule for one scope and returns to the locale's afterwards, even when a failed
// check leaves the scope early.
class ScopedWeekRule {
public:
    explicit ScopedWeekRule(const WeekRule& rule) { DateHelpers::setWeekRuleOverride(rule); }
    ~ScopedWeekRule() { DateHelpers::setWeekRuleOverride(std::nullopt); }
    ScopedWeekRule(const ScopedWeekRule&) = delete;
    ScopedWeekRule& operator=(const ScopedWeekRule&) = delete;
};
