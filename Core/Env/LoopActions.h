#pragma once

#include "Models/ReminderEvent.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

class Store;

// What the timed loops do besides scanning and syncing, as plain blocking functions over the store:
// the environment runs them on a worker thread and takes the results back to the main thread.
namespace LoopActions {

using Clock = std::function<QDateTime()>;
using Post = std::function<void(const ReminderEvent&)>;

// Whether any account of the store (not of the configuration) has sync enabled.
bool hasSyncableAccount(const Store& store);

// The sync loop's decision after its wait: something to sync, and no metered path it must avoid.
bool syncWakeShouldRun(bool hasSyncableAccount, bool wifiOnly, bool pathMetered);

// The end-of-day review when `enabled`: resolves every open review, stores a new one for today's
// active repositories (also when there are none), hands it to `post`, flushes, and returns the
// unresolved reminders as they now stand. Reads and writes nothing when not enabled.
std::optional<std::vector<ReminderEvent>> fireDayReviewIfEnabled(Store& store, bool enabled, const Clock& clock,
                                                                 const Post& post);

} // namespace LoopActions
