#pragma once

#include "Models/RepoSnapshot.h"
#include "Models/WorkSession.h"

#include <QDateTime>

#include <limits>
#include <optional>
#include <vector>

// Estimates spans of work on a repository from what changed between two successive scans and
// from the file watcher's last event. Pure: the caller stores whatever record comes back.
namespace WorkSessionEngine {

// The session records to insert or replace by their ids after one scan: none when there is nothing
// to store, otherwise one record (a new open session, the open one extended, or the open one
// closed for idleness), or two when the open session cannot take in this scan's activity (the
// clock stands before its last activity, or the repository's previous snapshot lies more than
// `watchedGap` seconds ago, so nobody watched in between): the open one closed at its last
// activity, then a new one. No session ends before it starts. `idleTimeout` is in seconds;
// `fileActivityAt` is the time of the repository's last file-system event. A closed session is
// never reopened: an `open` argument that is not open counts as no open session. A `current` whose
// folder is missing is no activity at all (its open session is closed at its last activity). Without a
// `watchedGap` an open session takes in activity however long ago its last scan lies.
std::vector<WorkSession> update(const std::optional<RepoSnapshot>& previous, const RepoSnapshot& current,
                                const std::optional<WorkSession>& open, const QDateTime& now, double idleTimeout,
                                const std::optional<QDateTime>& fileActivityAt,
                                double watchedGap = std::numeric_limits<double>::infinity());

// Where the clocks stood when a scan started: the wall-clock time, and a clock that neither runs
// while the computer sleeps nor is ever set (milliseconds from some fixed point).
struct ScanMark {
    QDateTime wall;
    qint64 monotonicMs = 0;
    qint64 intervalMinutes = 0; // the scan loop's interval at that time
};

// The `watchedGap` for a scan that starts at `now`, the scan before it in this process having
// started at `previousScan` (none for the first scan of the process).
//
// A suspend or a clock step shows by itself: between two scans the wall clock and the monotonic
// clock advance alike unless the computer slept (the monotonic clock stood still) or the wall
// clock was set. When they drifted apart by more than a clock's ordinary slewing, nothing since
// the previous scan was watched: the limit is 0. Otherwise the scan loop bounds the gap: a scan
// starts an interval after the previous one ended, a loop's scan refused while another ran waits
// one interval more, and a long scan adds its own duration; so up to twice the longer of the two
// intervals (the loop may have been restarted with a new one) plus scanSlack seconds is a watched
// gap, and a longer one is not (the application was not running, or scans stopped). The idle
// time-out plays no part: at a 30-minute interval every gap is longer than it.
double watchedGapLimit(const std::optional<ScanMark>& previousScan, const ScanMark& now);

// How far the two clocks may drift apart between scans without a suspend or a step: NTP slews
// the wall clock by at most 0.5 ms a second, a few seconds over the longest interval.
inline constexpr double clockDriftTolerance = 60;
// What a long scan adds to the gap between two scan starts.
inline constexpr double scanSlack = 300;

// Whole seconds from `from` to `to`, halves rounded away from zero, never below 0.
qint64 roundedSeconds(const QDateTime& from, const QDateTime& to);

} // namespace WorkSessionEngine
