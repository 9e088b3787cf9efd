#pragma once

#include "Models/Prefs.h"
#include "Models/ReminderEvent.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/WorkSession.h"
#include "Reminders/ReminderChanges.h"

#include <QDateTime>

#include <vector>

// The local reminders: unpushed commits, commits behind the remote, work without a commit and
// changes left uncommitted, judged from the latest scans. Pure functions; the day of `now` and the
// stale cutoff follow the local calendar.
namespace ReminderEngine {

// The new reminders the current data calls for, and the open local reminders whose condition has
// cleared. A condition that persists keeps its first reminder, message and all; the other engine's
// kinds and the end-of-day review are never resolved here.
ReminderChanges reconcile(const QDateTime& now, const ReminderPrefs& prefs, const std::vector<RepoConfig>& configs,
                          const std::vector<RepoSnapshot>& snapshots, const std::vector<WorkSession>& sessions,
                          const std::vector<ReminderEvent>& existing);

// The end-of-day review for the number of repositories active today.
ReminderEvent endDayReview(const QDateTime& now, qint64 activeCount);

} // namespace ReminderEngine
