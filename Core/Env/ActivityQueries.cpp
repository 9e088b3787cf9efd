#include "Env/EnvQueries.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"

#include <algorithm>

namespace EnvQueries {

namespace {

constexpr qint64 secondsPerDay = 86400;
constexpr qint64 secondsPerWeek = 7 * secondsPerDay;

// The last second of the local day that holds `t`: the next day's first instant, one second back.
// `fallback` when the calendar cannot give the next day.
QDateTime endOfDay(const QDateTime& t, const QDateTime& fallback)
{
    const QDate next = DateHelpers::localDay(t).addDays(1);
    const QDateTime nextStart = next.isValid() ? next.startOfDay(Qt::LocalTime) : QDateTime();
    return nextStart.isValid() ? nextStart.addSecs(-1) : fallback;
}

} // namespace

std::optional<RepoSnapshot> snapshot(const Store& store, const QString& repoID)
{
    return store.latestSnapshot(repoID);
}

TodaySummary todaySummary(const Store& store, const AppConfig& config, const QDateTime& now)
{
    const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
    const QDateTime start = Aggregator::startOfDay(now);
    // Commits stop at now while the window runs to the end of the day: a commit dated later today
    // (a clock ahead, a rebase) is not yet today's work.
    const std::vector<CommitRecord> commits = store.commitsBetween(start, now);
    const std::vector<WorkSession> sessions = store.sessions(std::nullopt, start);
    const QDateTime end = endOfDay(now, now);
    return Aggregator::summary(start, end, DateHelpers::dateKey(now), config.repositories, snapshots, commits, sessions,
                               now);
}

TodaySummary summary(const Store& store, const AppConfig& config, const QDateTime& from, const QDateTime& to,
                     const QDateTime& now)
{
    const QDateTime start = Aggregator::startOfDay(from);
    const QDateTime end = endOfDay(to, to);
    const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
    const std::vector<CommitRecord> commits = store.commitsBetween(start, end);
    const std::vector<WorkSession> sessions = store.sessions(std::nullopt, start);
    const QString label = TodaySummary::spanLabel(DateHelpers::localDay(from), DateHelpers::localDay(to));
    return Aggregator::summary(start, end, label, config.repositories, snapshots, commits, sessions, now);
}

std::vector<ActivityRow> activityRanking(const Store& store, const AppConfig& config, const QDateTime& now)
{
    const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
    // Only the sessions that ended today count in the day's seconds; those of the weeks before
    // date the real work of a repository not touched today.
    const std::vector<WorkSession> sessions =
        store.sessions(std::nullopt, Aggregator::startOfDay(now).addDays(-Aggregator::realWorkDays));
    const std::vector<SyncState> syncStates = store.syncStates();
    return Aggregator::activityRanking(now, config.repositories, snapshots, sessions, syncStates, now, false);
}

ActivityInsights insights(const Store& store, const AppConfig& config, InsightsPeriod period, const QDateTime& now)
{
    const PeriodBounds window = bounds(period, now);
    const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
    // The store's running totals answer a window of years without copying its records out.
    if (const auto totals = store.activityTotals(window.start, window.end))
        return Aggregator::insights(window.start, window.end, label(period), config.repositories, snapshots, *totals,
                                    store.sharedCommitsBetween(window.start, window.end));
    const std::vector<CommitRecord> commits = store.commitsBetween(window.start, window.end);
    const std::vector<WorkSession> sessions = store.sessions(std::nullopt, window.start);
    return Aggregator::insights(window.start, window.end, label(period), config.repositories, snapshots, commits,
                                sessions);
}

WeeklySummary weeklySummary(const Store& store, const AppConfig& config, const QDateTime& date)
{
    // A week on either side covers the week that holds `date` whatever weekday it is and whatever
    // day the user's weeks start on; the aggregator picks the days of that week.
    const QString fromKey = DateHelpers::dateKey(date.addSecs(-secondsPerWeek));
    const QString toKey = DateHelpers::dateKey(date.addSecs(secondsPerWeek));
    const std::vector<DayActivity> days = store.dayActivities(fromKey, toKey);
    // A day more on either side covers those days whatever the time zone; the aggregator counts
    // only the commits of days it has records of.
    const std::vector<CommitRecord> shared = store.sharedCommitsBetween(date.addSecs(-secondsPerWeek - secondsPerDay),
                                                                        date.addSecs(secondsPerWeek + secondsPerDay));
    // For the week's Monday: the summary's key is the week's one key (DateHelpers::weekKeyOfWeek()),
    // the one the agent and the weekly report give it, whichever of its days `date` is.
    return Aggregator::weeklySummary(DateHelpers::weekMonday(date), config.repositories, days, shared);
}

std::vector<DayBreakdown> heatmap(const Store& store, const AppConfig& config, qint64 daysBack, const QDateTime& now)
{
    // A count beyond any real history reads from the first stored day on, so the product of days
    // and seconds never comes near overflowing; the aggregator decides which days are shown.
    constexpr qint64 maxDaysBack = 10'000'000;
    QString fromKey;
    if (daysBack <= maxDaysBack)
        fromKey = DateHelpers::dateKey(now.addSecs(-std::max(daysBack, -maxDaysBack) * secondsPerDay));
    const std::vector<DayActivity> days = store.dayActivities(fromKey, DateHelpers::dateKey(now));
    const QDateTime first = fromKey.isEmpty()
                                ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)
                                : now.addSecs(-std::max(daysBack, qint64(0)) * secondsPerDay - secondsPerDay);
    const std::vector<CommitRecord> shared = store.sharedCommitsBetween(first, now.addSecs(secondsPerDay));
    return Aggregator::heatmap(daysBack, now, days, shared, config.repositories);
}

} // namespace EnvQueries
