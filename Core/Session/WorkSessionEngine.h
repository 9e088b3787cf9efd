#pragma once

#include "Models/RepoSnapshot.h"
#include "Models/WorkSession.h"

#include <QDateTime>

#include <optional>
#include <vector>

// Estimates spans of work on a repository from what changed between two successive scans and
// from the file watcher's last event. Pure: the caller stores whatever record comes back.
namespace WorkSessionEngine {

// The session record to insert or replace by its id after one scan: empty when there is nothing
// to store, otherwise exactly one record (a new open session, the open one extended, or the open
// one closed for idleness). `idleTimeout` is in seconds; `fileActivityAt` is the time of the
// repository's last file-system event. A closed session is never reopened: an `open` argument
// that is not open counts as no open session.
std::vector<WorkSession> update(const std::optional<RepoSnapshot>& previous, const RepoSnapshot& current,
                                const std::optional<WorkSession>& open, const QDateTime& now, double idleTimeout,
                                const std::optional<QDateTime>& fileActivityAt);

// Whole seconds from `from` to `to`, halves rounded away from zero, never below 0.
qint64 roundedSeconds(const QDateTime& from, const QDateTime& to);

} // namespace WorkSessionEngine
