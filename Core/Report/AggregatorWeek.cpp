#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Util/Saturating.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace Aggregator {

namespace {

bool isActive(const DayActivity& record)
{
    return worked(record.commitCount, record.estimatedSeconds);
}

// One calendar day being summed up: every record of the day counts towards the sums, only active
// ones towards the project count.
struct DayTally {
    QDate day;
    QString key;
    QSet<QString> activeRepos;
    qint64 commits = 0;
    qint64 seconds = 0;

    // `repeated`: the record's commits another repository counts already (CommitRepeats).
    void add(const DayActivity& record, qint64 repeated)
    {
        const qint64 counted = std::max<qint64>(0, record.commitCount - repeated);
        Saturating::addTo(commits, counted);
        Saturating::addTo(seconds, record.estimatedSeconds);
        if (worked(counted, record.estimatedSeconds))
            activeRepos.insert(record.repoID);
    }

    DayBreakdown breakdown() const
    {
        return {key, DateHelpers::weekday(day.startOfDay()), activeRepos.size(), commits, seconds};
    }
};

std::vector<DayTally> tallies(const std::vector<QDate>& days)
{
    std::vector<DayTally> result;
    result.reserve(days.size());
    for (const QDate& day : days)
        result.push_back({day, DateHelpers::dateKey(day), {}, 0, 0});
    return result;
}

// Day keys are looked up rather than recomputed from dates: the records carry keys, and a key that
// names no day of the run (or is malformed) simply matches nothing.
QHash<QString, qsizetype> keyIndex(const std::vector<DayTally>& days)
{
    QHash<QString, qsizetype> index;
    index.reserve(static_cast<qsizetype>(days.size()));
    for (qsizetype i = 0; i < static_cast<qsizetype>(days.size()); ++i)
        index.insert(days[static_cast<size_t>(i)].key, i);
    return index;
}

// The local days of the Monday-to-Sunday week holding the date, whatever weekday the user's weeks
// start on. Calendar-day steps, so a daylight-saving change does not shift a day.
std::vector<QDate> weekDays(const QDateTime& containing)
{
    const QDate day = DateHelpers::localDay(containing);
    if (!day.isValid())
        return {};
    const QDate monday = DateHelpers::startOfWeek(day, WeekRule{Qt::Monday, 4});
    std::vector<QDate> days;
    for (int i = 0; i < 7; ++i)
        days.push_back(monday.addDays(i));
    return days;
}

// Repository ids are canonical paths, so an unconfigured one is named after its folder.
QString repoFolderName(const QString& id)
{
    QString path = id;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? path : path.mid(slash + 1);
    return last.isEmpty() ? path : last;
}

// Plain order of the composed text, so a decomposed "é" sorts where the composed one does.
bool composedPlainLess(const QString& a, const QString& b)
{
    return plainLess(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

struct RepoWeek {
    QString repoID;
    qint64 commits = 0;
    qint64 seconds = 0;
    bool active = false;
};

// The repeats among the repositories that have a record on the commit's day, of the days in `dayOf`.
CommitRepeats dayRepeats(const std::vector<CommitRecord>& shared, const std::vector<RepoConfig>& configs,
                         const std::vector<DayActivity>& dayActivities, const QHash<QString, qsizetype>& dayOf)
{
    QSet<QString> recorded;
    if (!shared.empty())
        for (const DayActivity& record : dayActivities)
            if (dayOf.contains(record.dateKey))
                recorded.insert(record.id());
    // The repeats are worked out in the constructor, while `recorded` lives.
    return CommitRepeats(shared, creditOrder(configs), [&recorded](const CommitRecord& c) {
        return recorded.contains(c.repoID + QLatin1Char('@') + DateHelpers::dateKey(c.committedAt));
    });
}

} // namespace

WeeklySummary weeklySummary(const QDateTime& week, const std::vector<RepoConfig>& configs,
                            const std::vector<DayActivity>& dayActivities, const std::vector<CommitRecord>& shared)
{
    return weeklySummary(week, configs, dayActivities, DateHelpers::currentWeekRule(), shared);
}

WeeklySummary weeklySummary(const QDateTime& week, const std::vector<RepoConfig>& configs,
                            const std::vector<DayActivity>& dayActivities, const WeekRule& rule,
                            const std::vector<CommitRecord>& shared)
{
    WeeklySummary summary;
    std::vector<DayTally> days = tallies(weekDays(week));
    if (!days.empty())
        summary.weekKey = DateHelpers::weekKey(week, rule);
    const QHash<QString, qsizetype> dayOf = keyIndex(days);
    const CommitRepeats repeats = dayRepeats(shared, configs, dayActivities, dayOf);
    // Repositories active by the commits the totals count (or by time): the week's project count.
    QSet<QString> activeCounted;

    // Configuration ids are unique by contract; should one repeat, its first entry names it.
    QHash<QString, QString> nameOf;
    QHash<QString, QString> pathOf;
    for (const RepoConfig& config : configs) {
        if (nameOf.contains(config.id))
            continue;
        nameOf.insert(config.id, config.displayName.value_or(config.name));
        pathOf.insert(config.id, config.localPath);
    }
    const auto friendlyName = [&](const QString& id) { return nameOf.value(id, repoFolderName(id)); };

    // Repositories in the order their first record of the week appears.
    std::vector<RepoWeek> repos;
    QHash<QString, size_t> repoIndex;
    for (const DayActivity& record : dayActivities) {
        const auto day = dayOf.constFind(record.dateKey);
        if (day == dayOf.cend())
            continue;
        const qint64 repeated = repeats.on(record.repoID, record.dateKey);
        days[static_cast<size_t>(*day)].add(record, repeated);
        if (worked(record.commitCount - repeated, record.estimatedSeconds))
            activeCounted.insert(record.repoID);
        auto slot = repoIndex.constFind(record.repoID);
        if (slot == repoIndex.cend()) {
            slot = repoIndex.insert(record.repoID, repos.size());
            repos.push_back({record.repoID});
        }
        RepoWeek& repo = repos[*slot];
        Saturating::addTo(repo.commits, record.commitCount);
        Saturating::addTo(repo.seconds, record.estimatedSeconds);
        repo.active = repo.active || isActive(record);
    }

    for (const DayTally& day : days) {
        summary.perDay.push_back(day.breakdown());
        Saturating::addTo(summary.totalCommits, day.commits);
        Saturating::addTo(summary.totalSeconds, day.seconds);
    }

    // The first configured repository wins a tie for the most commits.
    const RepoWeek* mostActive = nullptr;
    QSet<QString> seen;
    for (const RepoConfig& config : configs) {
        if (seen.contains(config.id))
            continue;
        seen.insert(config.id);
        const auto slot = repoIndex.constFind(config.id);
        if (slot == repoIndex.cend())
            continue;
        const RepoWeek& repo = repos[*slot];
        if (repo.commits >= 1 && (!mostActive || repo.commits > mostActive->commits))
            mostActive = &repo;
    }
    if (mostActive)
        summary.mostActive = friendlyName(mostActive->repoID);

    for (const RepoConfig& config : configs) {
        if (!config.trackingEnabled)
            continue;
        const auto slot = repoIndex.constFind(config.id);
        if (slot != repoIndex.cend() && repos[*slot].active)
            continue;
        const QString name = friendlyName(config.id);
        if (!summary.mostNeglected || composedPlainLess(name, *summary.mostNeglected))
            summary.mostNeglected = name;
    }

    summary.activeRepos = activeCounted.size();
    for (const RepoWeek& repo : repos) {
        if (!repo.active)
            continue;
        summary.perRepo.push_back({repo.repoID, friendlyName(repo.repoID), pathOf.value(repo.repoID, repo.repoID),
                                   repo.commits, repo.seconds});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(summary.perRepo.begin(), summary.perRepo.end(), [&](const WeekRepoLine& a, const WeekRepoLine& b) {
        if (a.commits != b.commits)
            return a.commits > b.commits;
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return collator.compare(a.name, b.name) < 0;
    });

    // The summary takes no snapshots, so it cannot tell which repositories need attention now; the
    // weekly report leaves that section out when the list is empty.
    return summary;
}

std::vector<DayBreakdown> heatmap(qint64 daysBack, const QDateTime& today,
                                  const std::vector<DayActivity>& dayActivities,
                                  const std::vector<CommitRecord>& shared, const std::vector<RepoConfig>& configs)
{
    const QDate last = DateHelpers::localDay(today);
    std::vector<QDate> dates;
    for (qint64 offset = std::clamp<qint64>(daysBack, 0, heatmapMaxDays) - 1; offset >= 0; --offset) {
        const QDate day = last.addDays(-offset);
        if (day.isValid())
            dates.push_back(day);
    }
    std::vector<DayTally> days = tallies(dates);
    const QHash<QString, qsizetype> dayOf = keyIndex(days);
    const CommitRepeats repeats = dayRepeats(shared, configs, dayActivities, dayOf);
    for (const DayActivity& record : dayActivities) {
        const auto day = dayOf.constFind(record.dateKey);
        if (day != dayOf.cend())
            days[static_cast<size_t>(*day)].add(record, repeats.on(record.repoID, record.dateKey));
    }

    std::vector<DayBreakdown> result;
    result.reserve(days.size());
    for (const DayTally& day : days)
        result.push_back(day.breakdown());
    return result;
}

} // namespace Aggregator
