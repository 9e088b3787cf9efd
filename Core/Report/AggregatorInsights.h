#pragma once

#include "Models/CommitRecord.h"
#include "Models/DayActivity.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/ReportRecords.h"
#include "Models/SyncState.h"
#include "Models/WorkSession.h"
#include "Services/StoreActivityIndex.h"
#include "Util/DateHelpers.h"

#include <QDateTime>
#include <QString>

#include <vector>

// Views over the whole history of the tracked repositories: the activity ranking, the alignment
// counts, the insights of a period, the week and the calendar heat map. Pure functions of their
// arguments; days are local calendar days of the process's time zone, taken at call time.
namespace Aggregator {

// Every tracked repository with a snapshot, worked-on-today first (unless `pureRecency`), then most
// recent activity first, then by name. `day` is any instant of the day that counts as today; `now`
// is the clock of the statuses' stale rule.
std::vector<ActivityRow> activityRanking(const QDateTime& day, const std::vector<RepoConfig>& configs,
                                         const std::vector<RepoSnapshot>& snapshots,
                                         const std::vector<WorkSession>& sessions,
                                         const std::vector<SyncState>& syncStates, const QDateTime& now,
                                         bool pureRecency);
// How far back, in days before today's, the Activity screen's ranking reads work sessions to date a
// repository's real work by: the sessions it hands activityRanking() are those ended since.
constexpr qint64 realWorkDays = 30;

// Where one scanned repository stands against its remote, wherever that remote is (the scan's URL,
// else the configured one): local only without any; unknown when the folder is gone or HEAD is
// detached; else by upstream, ahead and behind. The one
// reading of the overview's counters and of the sections derived before GitHub's state is known,
// so a section never lists what its counter does not count.
SyncStateStatus localAlignment(const RepoSnapshot& snapshot, const RepoConfig& config);

// How the tracked repositories with a snapshot stand against their remotes, each read by
// localAlignment().
AlignmentOverview alignmentOverview(const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots);

// The work on tracked repositories whose commits or sessions fall in [start, end], both ends included.
ActivityInsights insights(const QDateTime& start, const QDateTime& end, const QString& label,
                          const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                          const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions);
// The same from the store's running totals of that window (Store::activityTotals()): equal
// results without reading each commit and session of a long window, given the window's commits
// that several repositories hold (Store::sharedCommitsBetween()).
ActivityInsights insights(const QDateTime& start, const QDateTime& end, const QString& label,
                          const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                          const std::vector<RepoWindowTotals>& totals, const std::vector<CommitRecord>& shared = {});

// The Monday-to-Sunday week that holds `week`; records of other days are ignored. The week key is
// numbered by `rule` (the user's week rule when not given), its days always run from Monday. The
// totals (of the week, of each day) count a commit once however many repositories hold it, by the
// week's commits that several repositories hold (`shared`, Store::sharedCommitsBetween(); any
// superset will do); each repository's line keeps its own figures.
WeeklySummary weeklySummary(const QDateTime& week, const std::vector<RepoConfig>& configs,
                            const std::vector<DayActivity>& dayActivities,
                            const std::vector<CommitRecord>& shared = {});
WeeklySummary weeklySummary(const QDateTime& week, const std::vector<RepoConfig>& configs,
                            const std::vector<DayActivity>& dayActivities, const WeekRule& rule,
                            const std::vector<CommitRecord>& shared = {});

// The longest run the heat map builds: ten years, more than any screen or agent tool shows. A
// larger count would only cost time and memory (a day's entry per day asked for).
constexpr qint64 heatmapMaxDays = 3653;

// One entry per calendar day, oldest first, the last being the day of `today`; empty for
// `daysBack` 0 or less, at most heatmapMaxDays entries. A day counts a commit that several
// repositories hold once (`shared` as for the week); `configs` decide which of them counts it.
std::vector<DayBreakdown> heatmap(qint64 daysBack, const QDateTime& today,
                                  const std::vector<DayActivity>& dayActivities,
                                  const std::vector<CommitRecord>& shared = {},
                                  const std::vector<RepoConfig>& configs = {});

} // namespace Aggregator
