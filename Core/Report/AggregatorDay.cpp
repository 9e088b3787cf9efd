#include "Aggregator.h"
#include "Services/StoreActivityIndex.h"
#include "Sync/RepoMapper.h"
#include "Util/DateHelpers.h"
#include "Util/Saturating.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace Aggregator {

namespace {

// Maps a UTF-16 unit so that unit order equals code point order: surrogates (D800..DFFF) encode
// code points above FFFF, so they must rank above E000..FFFF.
char16_t codePointRank(char16_t unit)
{
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    if (unit >= 0xD800)
        return static_cast<char16_t>(unit + 0x2000);
    return unit;
}

// Far enough back that no recorded activity lies before it.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// Beyond this the day cannot be represented anyway; stopping here keeps the date arithmetic
// clear of integer overflow for absurd thresholds.
constexpr qint64 maxStaleDays = 100'000'000; // some 270,000 years

} // namespace

qint64 dirtyCount(const GitFileCounts& files)
{
    return files.total();
}

qint64 dirtyCount(const RepoSnapshot& snapshot)
{
    return dirtyCount(snapshot.files);
}

QString displayName(const RepoConfig& config)
{
    return config.displayName.value_or(config.name);
}

bool plainLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

std::optional<QString> remoteURLOf(const RepoSnapshot* snapshot, const RepoConfig& config)
{
    return snapshot && snapshot->remoteURL ? snapshot->remoteURL : config.remoteURL;
}

bool hasGitHubRemote(const RepoSnapshot* snapshot, const RepoConfig& config)
{
    const std::optional<QString> url = remoteURLOf(snapshot, config);
    return url && RepoMapper::ownerRepo(*url).has_value();
}

std::vector<RepoConfig> trackedConfigs(const std::vector<RepoConfig>& configs)
{
    std::vector<RepoConfig> tracked;
    std::copy_if(configs.begin(), configs.end(), std::back_inserter(tracked),
                 [](const RepoConfig& c) { return c.trackingEnabled; });
    return tracked;
}

QHash<QString, RepoSnapshot> snapshotsByRepo(const std::vector<RepoSnapshot>& snapshots)
{
    QHash<QString, RepoSnapshot> byRepo;
    byRepo.reserve(static_cast<qsizetype>(snapshots.size()));
    for (const RepoSnapshot& s : snapshots)
        byRepo.insert(s.repoID, s);
    return byRepo;
}

std::optional<DayBounds> dayBounds(const QString& dateKey)
{
    const QDate day = QDate::fromString(dateKey, QStringLiteral("yyyy-MM-dd"));
    // The round trip keeps this exactly "the instant's day key equals dateKey".
    if (!day.isValid() || DateHelpers::dateKey(day) != dateKey)
        return std::nullopt;
    // In UTC so that each comparison is a plain instant comparison.
    DayBounds bounds{day.startOfDay(Qt::LocalTime).toUTC(), day.addDays(1).startOfDay(Qt::LocalTime).toUTC()};
    if (!bounds.start.isValid() || !bounds.end.isValid() || DateHelpers::dateKey(bounds.start) != dateKey)
        return std::nullopt;
    return bounds;
}

QDateTime startOfDay(const QDateTime& now)
{
    // startOfDay() rather than 00:00: where the clocks jump at midnight the day starts later.
    return DateHelpers::localDay(now).startOfDay(Qt::LocalTime);
}

bool reachesToday(const QDateTime& end, const QDateTime& now)
{
    return !(end < startOfDay(now));
}

QDateTime staleCutoff(qint64 staleDays, const QDateTime& now)
{
    const qint64 days = std::max<qint64>(staleDays, 0);
    if (days > maxStaleDays)
        return distantPast();
    // Calendar days in local time: across a daylight-saving change "3 days ago" keeps the
    // wall-clock time rather than being 72 hours.
    const QDateTime cutoff = now.toLocalTime().addDays(-days);
    return cutoff.isValid() ? cutoff : distantPast();
}

RepoStatusList statuses(const RepoSnapshot& snapshot, bool activeToday, qint64 staleDays,
                        const std::optional<QDateTime>& lastActivity, const QDateTime& now)
{
    if (snapshot.error)
        return {RepoStatus::error};

    RepoStatusList out;
    const qint64 dirty = dirtyCount(snapshot);
    if (snapshot.isSynced()) {
        out.push_back(RepoStatus::synced);
    } else {
        if (dirty >= 1)
            out.push_back(RepoStatus::needsCommit);
        if (snapshot.ahead >= 1)
            out.push_back(RepoStatus::needsPush);
        if (snapshot.behind >= 1)
            out.push_back(RepoStatus::behindRemote);
    }
    out.push_back(activeToday ? RepoStatus::activeToday : RepoStatus::inactive);
    if (dirty >= 1 && (!lastActivity || *lastActivity < staleCutoff(staleDays, now)))
        out.push_back(RepoStatus::stale);
    if (!snapshot.remoteURL)
        out.push_back(RepoStatus::noRemote);
    if (snapshot.isDetachedHead)
        out.push_back(RepoStatus::detachedHead);
    return out;
}

namespace {

// The record of one repository's day once its commits are counted.
DayActivity dayRecord(const QString& repoID, const QString& dateKey, const RepoSnapshot& snapshot, qint64 commitCount,
                      QStringList branches, const std::vector<WorkSession>& sessions, const QDateTime& now)
{
    DayActivity day;
    day.repoID = repoID;
    day.dateKey = dateKey;
    day.commitCount = commitCount;

    const std::optional<DayBounds> bounds = dayBounds(dateKey);
    for (const WorkSession& s : sessions) {
        // A session belongs to the day it last saw activity, counted whole.
        if (s.repoID != repoID || !(bounds ? bounds->contains(s.endedAt) : DateHelpers::dateKey(s.endedAt) == dateKey))
            continue;
        Saturating::addTo(day.estimatedSeconds, s.estimatedSeconds);
    }
    if (!snapshot.branch.isEmpty())
        branches.append(snapshot.branch);
    std::sort(branches.begin(), branches.end(), plainLess);
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());

    day.filesTouched = dirtyCount(snapshot);
    // Without an upstream "ahead" is 0 for want of anything to compare with, not because the
    // day's commits reached a remote.
    day.pushed = day.commitCount > 0 && snapshot.hasUpstream && snapshot.ahead == 0;
    day.branchesTouched = branches;
    // The day's record judges staleness by the fixed default, whatever the repository configures.
    const bool active = worked(day.commitCount, day.estimatedSeconds);
    for (RepoStatus s : statuses(snapshot, active, 3, snapshot.lastCommitAt, now))
        day.statuses.append(rawValue(s));
    return day;
}

} // namespace

DayActivity dayActivity(const QString& repoID, const QString& dateKey, const RepoSnapshot& snapshot,
                        const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions,
                        const QDateTime& now)
{
    // Comparing instants with the day's bounds gives the same answer as formatting each record's
    // day key, without a local-time conversion per record.
    const std::optional<DayBounds> bounds = dayBounds(dateKey);
    auto onDay = [&](const QDateTime& t) { return bounds ? bounds->contains(t) : DateHelpers::dateKey(t) == dateKey; };

    qint64 commitCount = 0;
    QStringList branches;
    for (const CommitRecord& c : commits) {
        if (c.repoID != repoID || !onDay(c.committedAt))
            continue;
        ++commitCount;
        if (!c.branch.isEmpty())
            branches.append(c.branch);
    }
    return dayRecord(repoID, dateKey, snapshot, commitCount, std::move(branches), sessions, now);
}

DayActivity dayActivityFromTotals(const QString& repoID, const QString& dateKey, const RepoSnapshot& snapshot,
                                  const RepoWindowTotals& dayTotals, const std::vector<WorkSession>& sessions,
                                  const QDateTime& now)
{
    return dayRecord(repoID, dateKey, snapshot, dayTotals.commits, dayTotals.commitBranches, sessions, now);
}

} // namespace Aggregator
