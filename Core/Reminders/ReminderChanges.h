#pragma once

#include "Models/ReminderEvent.h"

#include <QUuid>

#include <vector>

// What one reconciliation asks of its caller: store and post `emit`, mark `resolve` resolved.
// `emit` is a plain member name here: every target builds with QT_NO_KEYWORDS.
struct ReminderChanges {
    std::vector<ReminderEvent> emit;
    std::vector<QUuid> resolve;
};
