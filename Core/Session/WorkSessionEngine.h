#pragma once

#include "Models/RepoSnapshot.h"
#include "Models/WorkSession.h"

#include <QDateTime>

#include <optional>
#include <vector>

// Estimates spans of work on a repository from what changed between two successive scans and
// from the file watcher's last event. Pure: the caller stores whatever record comes back.
namespace WorkSessionEngine {

// The session records to insert or replace by their ids after one scan: none when there is nothing
// to store, otherwise one record (a new open session, the open one extended, or the open one
// closed for idleness), or two when the open session cannot take in this scan's activity (the
// clock stands before its last activity, or the last scan lies longer ago than the idle time-out):
// the open one closed at its last activity, then a new one. No session ends before it starts. `idleTimeout` is in seconds; `fileActivityAt` is the time of the
// repository's last file-system event. A closed session is never reopened: an `open` argument
// that is not open counts as no open session.
std::vector<WorkSession> update(const std::optional<RepoSnapshot>& previous, const RepoSnapshot& current,
                                const std::optional<WorkSession>& open, const QDateTime& now, double idleTimeout,
                                const std::optional<QDateTime>& fileActivityAt);

// Whole seconds from `from` to `to`, halves rounded away from zero, never below 0.
qint64 roundedSeconds(const QDateTime& from, const QDateTime& to);

} // namespace WorkSessionEngine
