#pragma once

#include "Models/GitHubAccount.h"
#include "Models/Prefs.h"
#include "Models/ReminderEvent.h"
#include "Models/RepoConfig.h"
#include "Models/SyncState.h"
#include "Reminders/ReminderChanges.h"

#include <QDateTime>

#include <vector>

// The alignment reminders, judged after each GitHub sync: repositories to pull, branches without an
// upstream, repositories on GitHub only and accounts with an invalid token. Unlike the local
// engine it raises a lasting condition again once its latest open reminder is six hours old.
namespace RemindersV2 {

// How long an open reminder holds back a new one for the same condition.
inline constexpr qint64 reraiseWindowSeconds = 21600;

ReminderChanges reconcile(const QDateTime& now, const ReminderPrefs& prefs, const std::vector<RepoConfig>& configs,
                          const std::vector<SyncState>& syncStates, const std::vector<GitHubAccount>& accounts,
                          const std::vector<ReminderEvent>& existing);

} // namespace RemindersV2
