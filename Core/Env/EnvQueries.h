#pragma once

#include "Models/AppConfig.h"
#include "Models/Filters.h"
#include "Models/RepoSnapshot.h"
#include "Models/ReportRecords.h"
#include "Models/SyncState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class Store;

// The read-only questions the screens ask of the environment, as plain blocking functions. Each
// one reads the store (one call per read, nothing held between reads, so a scan or a sync writing
// meanwhile may show in one read and not in the next), takes the repositories from the
// configuration it is given and hands the values to a stateless engine. None of them writes.
//
// The environment runs them on a worker thread, with a copy of its live configuration and the
// time read once on the main thread when the request came in, and delivers the result back to
// the main thread. Each function names the environment member it answers for.
//
// Days are the local calendar days of the process's time zone at the time of the call.
namespace EnvQueries {

// --- Activity ---------------------------------------------------------------------------------

// AppEnvironment::snapshot(for:): the latest snapshot of one repository; none when never scanned.
std::optional<RepoSnapshot> snapshot(const Store& store, const QString& repoID);

// AppEnvironment::todaySummary(): today from its start to its last second, with the commits read
// only up to `now`.
TodaySummary todaySummary(const Store& store, const AppConfig& config, const QDateTime& now);

// AppEnvironment::summary(from:to:): from the start of the day of `from` to the last second of
// the day of `to`, labelled with the day key, or "first → last" across days. The dates are taken
// in the order given: the caller puts them in order.
TodaySummary summary(const Store& store, const AppConfig& config, const QDateTime& from, const QDateTime& to,
                     const QDateTime& now);

// AppEnvironment::activityRanking(): the sessions that ended that day and every sync state, ranked
// for the day of `now`.
std::vector<ActivityRow> activityRanking(const Store& store, const AppConfig& config, const QDateTime& now);

// AppEnvironment::insights(period:): the period's window up to `now`, labelled with its title.
ActivityInsights insights(const Store& store, const AppConfig& config, InsightsPeriod period, const QDateTime& now);

// AppEnvironment::weeklySummary(for:): the week that holds `date`.
WeeklySummary weeklySummary(const Store& store, const AppConfig& config, const QDateTime& date);

// AppEnvironment::heatmap(daysBack:): one entry per day, the last being the day of `now`.
std::vector<DayBreakdown> heatmap(const Store& store, const AppConfig& config, qint64 daysBack, const QDateTime& now);

// --- Alignment, inventory and the extended daily report ---------------------------------------

// Repositories by sync status; a status without a repository has no entry.
using AlignmentGroups = std::map<SyncStateStatus, std::vector<V2RepoLine>>;

// AppEnvironment::inventory(filter:): the cached remote repositories in the store's order, then
// the configured repositories no mapping links to a remote, in configuration order: local only,
// or, for a clone of a GitHub repository that no account lists (or that no sync has mapped yet),
// with the mapping's account-issue kind. The `stale` filter keeps every row: nothing in a row says
// when a repository went stale.
std::vector<InventoryRow> inventory(const Store& store, const AppConfig& config, InventoryFilter filter);

// AppEnvironment::alignment(): the mapping counts; the push, pull and upstream counts of the latest
// scans against any remote, as Aggregator::alignmentOverview() counts them for the Git Alignment
// screen; and today's commits of the tracked repositories up to `now`, pushed only when their
// repository's latest scan has an upstream it is not ahead of and the commit is on a remote branch,
// local-only otherwise.
AlignmentSummary alignment(const Store& store, const AppConfig& config, const QDateTime& now);

// AppEnvironment::gitAlignmentGroups(): one line per stored sync state that names a repository,
// in the store's order within each group.
AlignmentGroups gitAlignmentGroups(const Store& store, const AppConfig& config);

// AppEnvironment::gitAlignmentGroupsDerived(): for use before the first GitHub sync: statuses
// derived from the latest scans of the tracked repositories by Aggregator::localAlignment(), as the
// overview's counters count them, in configuration order, leaving out those in step. `now` stamps
// the transient states.
AlignmentGroups gitAlignmentGroupsDerived(const Store& store, const AppConfig& config, const QDateTime& now);

// AppEnvironment::suggestedCommand(for:): the command for a repository with a stored sync state;
// none without one.
std::optional<ActionSuggestion> suggestedCommand(const Store& store, const AppConfig& config, const QString& repoID);

// suggestedCommand() for each id, in order, with the store read once.
std::vector<std::optional<ActionSuggestion>> suggestedCommands(const Store& store, const AppConfig& config,
                                                               const QStringList& repoIDs);

// The groups Git Alignment shows: the stored ones, or the derived ones when no account is
// connected or no state is stored yet (GitHub was asked about nothing).
AlignmentGroups shownAlignmentGroups(const Store& store, const AppConfig& config, const QDateTime& now);

// AppEnvironment::v2DailyReport(): today's report with its pending items, the alignment counts and
// every line of shownAlignmentGroups(), group after group, as Git Alignment lists them; never an AI
// summary.
V2DailyReport v2DailyReport(const Store& store, const AppConfig& config, const QDateTime& now);

} // namespace EnvQueries
