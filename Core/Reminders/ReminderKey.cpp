/*
 * Joins a kind's raw value and an optional repoID into one condition key.
 */
#include "ReminderKey.h"

QString reminderKey(ReminderKind kind, const std::optional<QString>& repoID)
{
    return rawValue(kind) + QLatin1Char('#') + repoID.value_or(QStringLiteral("-"));
}
