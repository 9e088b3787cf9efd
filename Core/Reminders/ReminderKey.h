#pragma once

#include "Models/ReminderEvent.h"

#include <QString>

#include <optional>

// The condition a reminder stands for: the kind's raw value, "#", then the repoID, or "-" for a
// reminder about no single repository ("needsPush#/home/me/api", "endDayReview#-"). Both reminder
// engines match open reminders against current conditions by it.
QString reminderKey(ReminderKind kind, const std::optional<QString>& repoID);

inline QString reminderKey(const ReminderEvent& reminder)
{
    return reminderKey(reminder.kind, reminder.repoID);
}
