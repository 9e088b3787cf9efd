#pragma once

#include "Models/ProjectHealthSnapshot.h"
#include "Models/RepoSnapshot.h"
#include "Models/SyncState.h"

#include <QDateTime>

#include <optional>

// Rates a repository from 0 to 100 with the reasons for and against. Pure.
namespace HealthScorer {

// Starts at 100 (75 after a scan error) and takes off points for uncommitted files, unpushed or
// missing commits, a missing upstream, no GitHub remote, an unreachable remote and inactivity of 15
// or more calendar days in the local time zone. Never clamped: the rules cannot leave 20..100.
ProjectHealthSnapshot score(const std::optional<RepoSnapshot>& snapshot, const std::optional<SyncState>& syncState,
                            const std::optional<QDateTime>& lastActivity, const QDateTime& now);

// Whole calendar days from `from` to `to` in the local time zone: a day has passed when the same
// wall-clock time of the next day is reached, so a daylight-saving change does not shift the count.
// Negative when `from` is later than `to`.
qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to);

} // namespace HealthScorer
