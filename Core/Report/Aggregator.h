#pragma once

#include "Models/CommitRecord.h"
#include "Models/DailyJournal.h"
#include "Models/DayActivity.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"
#include "Models/ReportRecords.h"
#include "Models/WorkSession.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct RepoWindowTotals;

// The activity aggregator: pure functions from stored records to the pictures the screens, the
// reports and the agent show. Nothing here reads the clock; the rules that depend on "now" (the
// stale rule, whether a window reaches today) take it as an argument, so a caller passes the
// time of its request and tests pass a fixed one.
//
// Further operations of the aggregator (ranking, insights, the week) live beside these in their
// own headers and reuse the shared helpers below.
namespace Aggregator {

// --- Shared helpers ---------------------------------------------------------------------------

// modified + staged + untracked + deleted + renamed; a repository needs a commit at 1 or more.
qint64 dirtyCount(const GitFileCounts& files);
qint64 dirtyCount(const RepoSnapshot& snapshot);

// Whether a repository was worked on in a window: a commit, or a measured second of a work session.
// Every screen that says "worked" or "active" counts by this rule. A working tree's files are not
// work of their own: the first scan of a repository finds them however old they are, and a change
// the scans see happen opens a work session.
constexpr bool worked(qint64 commits, qint64 seconds)
{
    return commits > 0 || seconds > 0;
}

// The configuration's displayName when present, else its name.
QString displayName(const RepoConfig& config);

// Plain text order: Unicode code points, case-sensitive, not localized. QString's own operator<
// compares UTF-16 units, which puts characters beyond the BMP before U+E000..U+FFFF.
bool plainLess(const QString& a, const QString& b);

// The remote a repository is known by: its latest scan's, else the configured one.
std::optional<QString> remoteURLOf(const RepoSnapshot* snapshot, const RepoConfig& config);
// Whether that remote is a GitHub repository, read as the mapper reads it. The mapper behind the
// stored sync states and the inventory file every other clone, of another host or of a bare folder
// on this machine, as local only.
bool hasGitHubRemote(const RepoSnapshot* snapshot, const RepoConfig& config);

// The tracked configurations (trackingEnabled set), in configuration order.
std::vector<RepoConfig> trackedConfigs(const std::vector<RepoConfig>& configs);

// Snapshots by repoID; when a repository appears more than once, the later one in the list wins.
QHash<QString, RepoSnapshot> snapshotsByRepo(const std::vector<RepoSnapshot>& snapshots);

// The instants of the local day a day key names: [start, end), end being the next day's start.
// None for a text that is not exactly a day key, or a day the local calendar skips.
struct DayBounds {
    QDateTime start;
    QDateTime end;
    bool contains(const QDateTime& t) const { return !(t < start) && t < end; }
};
std::optional<DayBounds> dayBounds(const QString& dateKey);

// The start of the local calendar day that contains `now`.
QDateTime startOfDay(const QDateTime& now);

// A window reaches today when its end is not earlier than the start of the current local day.
bool reachesToday(const QDateTime& end, const QDateTime& now);

// The local time `max(staleDays, 0)` calendar days before `now` (the same wall-clock time, so a
// daylight-saving change in between does not shift it by an hour); the distant past when the
// calendar cannot represent that day.
QDateTime staleCutoff(qint64 staleDays, const QDateTime& now);

// Totals across repositories count each commit once, by its hash: the same commit stored under
// two repositories (a folder renamed and enrolled again while the old one is still configured, a
// repository and its linked worktree) is one piece of work. Each repository's own figures keep
// every commit it holds; a total takes away the repeats this answers for. Of the repositories that
// hold a commit, the first in `order` counts it (those not in `order` after them, by id), the
// others repeat it. Every total across repositories (the period summary, the week, the heat map,
// the insights) counts by this one rule.
class CommitRepeats {
public:
    // Whether a commit record enters the total at all (its repository counted, its time in the
    // window): one left out neither counts its commit nor repeats it.
    using Counted = std::function<bool(const CommitRecord& commit)>;

    // `commits` may hold any repositories and days; those whose hash no other counted record
    // shares change nothing, so a caller may pass the shared ones only (Store::sharedCommitsBetween).
    CommitRepeats(const std::vector<CommitRecord>& commits, const std::vector<QString>& order, const Counted& counted);

    // How many of the repository's commits of that day another repository counts already.
    qint64 on(const QString& repoID, const QString& dayKey) const;
    // The same over every day.
    qint64 of(const QString& repoID) const;
    // Over every repository and day.
    qint64 total() const { return m_total; }
    // Whether this record is one that another repository counts already.
    bool isRepeat(const CommitRecord& commit) const;

private:
    static QString key(const CommitRecord& commit) { return commit.repoID + QLatin1Char('\n') + commit.sha; }

    QSet<QString> m_repeated;
    QHash<QString, QHash<QString, qint64>> m_byRepoDay;
    QHash<QString, qint64> m_byRepo;
    qint64 m_total = 0;
};

// The repository ids of the configurations, in order: the order in which totals credit a commit
// that several repositories hold.
std::vector<QString> creditOrder(const std::vector<RepoConfig>& configs);

// --- Statuses and day activity ----------------------------------------------------------------

// The status flags of a snapshot, in their fixed order: [error] alone for a failed scan; else
// synced or any of needsCommit/needsPush/behindRemote; then activeToday or inactive; then stale
// (dirty, and no activity since the cut-off), noRemote and detachedHead.
RepoStatusList statuses(const RepoSnapshot& snapshot, bool activeToday, qint64 staleDays,
                        const std::optional<QDateTime>& lastActivity, const QDateTime& now);

// One repository's record for one day key. `commits` and `sessions` may hold other repositories
// and days: commits count on the day of their committedAt, sessions on the day of their endedAt.
DayActivity dayActivity(const QString& repoID, const QString& dateKey, const RepoSnapshot& snapshot,
                        const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions,
                        const QDateTime& now);
// The same, with the commits of the day as the store's running totals count them for the day's
// whole span: every commit stored for that day, on whichever branch.
DayActivity dayActivityFromTotals(const QString& repoID, const QString& dateKey, const RepoSnapshot& snapshot,
                                  const RepoWindowTotals& dayTotals, const std::vector<WorkSession>& sessions,
                                  const QDateTime& now);

// --- Period summary and daily report ----------------------------------------------------------

// The summary of the window [start, end] (both ends included) over the tracked configurations.
// The lists may hold records of other repositories and periods; `label` becomes the dateKey.
TodaySummary summary(const QDateTime& start, const QDateTime& end, const QString& label,
                     const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                     const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions,
                     const QDateTime& now);

// The report of the day containing `day`: the summary, the journal and the pending actions.
DailyReport dailyReport(const QDateTime& day, const TodaySummary& summary, const std::optional<DailyJournal>& journal);

// "Push …", "Commit …" and "Pull …" items a summary line calls for, in that order.
QStringList pendingActions(const RepoTodayLine& line);

} // namespace Aggregator
