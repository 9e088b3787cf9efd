#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Util/Saturating.h"

#include <QCollator>
#include <QHash>

#include <algorithm>
#include <array>

namespace Aggregator {

namespace {

// Clones nobody works in: caches, build products, dependency folders and the
// trash. The first eight are the macOS folders; the rest are their Linux
// counterparts: the XDG cache, the freedesktop trash of the home folder and of
// other volumes (".Trash-<uid>"), and Flatpak's per-application data. The XDG
// data folder as a whole stays ranked: dotfile managers keep a working clone
// there.
constexpr std::array<QStringView, 12> excludedFragments{u"/Library/Caches/",
                                                        u"/Library/Developer/",
                                                        u"/Library/Containers/",
                                                        u"/Library/Application Support/",
                                                        u"/.Trash/",
                                                        u"/node_modules/",
                                                        u"/DerivedData/",
                                                        u"/Pods/",
                                                        u"/.cache/",
                                                        u"/.local/share/Trash/",
                                                        u"/.Trash-",
                                                        u"/.var/app/"};

bool isExcluded(const QString& localPath)
{
    return std::any_of(excludedFragments.begin(), excludedFragments.end(),
                       [&](QStringView fragment) { return localPath.contains(fragment, Qt::CaseSensitive); });
}

// The local calendar day of an instant as a half-open range of instants:
// membership by range is the same as equal day keys, without formatting a key
// for every session.
struct DayRange {
    qint64 from = 0;
    qint64 until = 0;

    explicit DayRange(const QDateTime& instant)
    {
        const QDate day = DateHelpers::localDay(instant);
        if (!day.isValid())
            return;
        from = day.startOfDay().toMSecsSinceEpoch();
        until = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    }

    bool contains(const QDateTime& time) const
    {
        if (!time.isValid())
            return false;
        const qint64 at = time.toMSecsSinceEpoch();
        return at >= from && at < until;
    }

    bool contains(const std::optional<QDateTime>& time) const { return time && contains(*time); }
};

std::optional<QDateTime> later(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return *b > *a ? b : a;
}

} // namespace

std::vector<ActivityRow> activityRanking(const QDateTime& day, const std::vector<RepoConfig>& configs,
                                         const std::vector<RepoSnapshot>& snapshots,
                                         const std::vector<WorkSession>& sessions,
                                         const std::vector<SyncState>& syncStates, const QDateTime& now,
                                         bool pureRecency)
{
    const DayRange today(day);
    const QHash<QString, RepoSnapshot> snapshotOf = snapshotsByRepo(snapshots);
    QHash<QString, SyncStateStatus> syncOf;
    for (const SyncState& state : syncStates)
        if (state.repoID)
            syncOf.insert(*state.repoID, state.status);
    // Sessions belong to the day they ended on. Each session's end is read as an instant once, and
    // its repository looked up once: a month of sessions is read for every ranking.
    QHash<QString, qint64> secondsToday;
    struct LastEnd {
        qint64 at;
        const QDateTime* time;
    };
    QHash<QString, LastEnd> lastSessionEnd;
    for (const WorkSession& session : sessions) {
        if (!session.endedAt.isValid())
            continue;
        const qint64 at = session.endedAt.toMSecsSinceEpoch();
        if (at >= today.from && at < today.until)
            Saturating::addTo(secondsToday[session.repoID], session.estimatedSeconds);
        const auto newest = lastSessionEnd.find(session.repoID);
        if (newest == lastSessionEnd.end())
            lastSessionEnd.insert(session.repoID, LastEnd{at, &session.endedAt});
        else if (at > newest->at)
            *newest = LastEnd{at, &session.endedAt};
    }

    std::vector<ActivityRow> rows;
    for (const RepoConfig& config : configs) {
        if (!config.trackingEnabled || isExcluded(config.localPath))
            continue;
        const auto found = snapshotOf.constFind(config.id);
        if (found == snapshotOf.cend())
            continue;
        const RepoSnapshot& snapshot = *found;

        ActivityRow row;
        row.repoID = config.id;
        row.name = displayName(config);
        row.branch = snapshot.branch;
        row.localPath = config.localPath;
        row.lastActivityAt = later(snapshot.lastCommitAt, snapshot.lastWorkingTreeChangeAt);
        row.lastWorkingTreeChangeAt = snapshot.lastWorkingTreeChangeAt;
        const auto session = lastSessionEnd.constFind(config.id);
        row.lastWorkAt = later(snapshot.lastCommitAt,
                               session != lastSessionEnd.cend() ? std::optional(*session->time) : std::nullopt);
        row.commitsToday = snapshot.commitsToday;
        row.estimatedSecondsToday = secondsToday.value(config.id);
        // Today's rule of work, so that the Activity and Today screens list the same repositories.
        // A commit made today counts even when the snapshot's own counter has not caught up. Files
        // changed today do not: the first scan of a repository dates them by the disk, and a
        // change the scans see happen is measured by a work session.
        row.workedToday = worked(row.commitsToday, row.estimatedSecondsToday) || today.contains(snapshot.lastCommitAt);
        row.files = snapshot.files;
        row.ahead = snapshot.ahead;
        row.behind = snapshot.behind;
        row.remoteURL = snapshot.remoteURL ? snapshot.remoteURL : config.remoteURL;
        row.hasRemote = row.remoteURL.has_value();
        row.hasUpstream = snapshot.hasUpstream;
        row.scanError = snapshot.error;
        const bool activeToday = worked(row.commitsToday, row.estimatedSecondsToday);
        row.statuses = statuses(snapshot, activeToday, config.staleDaysThreshold.value_or(3), row.lastActivityAt, now);
        if (const auto sync = syncOf.constFind(config.id); sync != syncOf.cend())
            row.syncStatus = *sync;
        rows.push_back(std::move(row));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const ActivityRow& a, const ActivityRow& b) {
        if (!pureRecency && a.workedToday != b.workedToday)
            return a.workedToday;
        if (a.lastActivityAt.has_value() != b.lastActivityAt.has_value())
            return a.lastActivityAt.has_value();
        if (a.lastActivityAt && *a.lastActivityAt != *b.lastActivityAt)
            return *a.lastActivityAt > *b.lastActivityAt;
        return collator.compare(a.name, b.name) < 0;
    });
    return rows;
}

SyncStateStatus localAlignment(const RepoSnapshot& snapshot, const RepoConfig& config)
{
    // Any remote, wherever it is: this says where local work stands against its remote, as Today and
    // Needs Attention count it. Whether GitHub holds the repository is the stored sync states' word.
    if (!remoteURLOf(&snapshot, config))
        return SyncStateStatus::localOnly;
    // A folder that is gone has no working tree to stand anywhere (the figures kept for it are
    // zeros, not a repository in step), and a detached HEAD (a tag checked out, a rebase under
    // way) is on no branch that an upstream could be compared with or a push could publish:
    // where either stands is not known. Another failed scan keeps what the last one read.
    if (snapshot.isFolderMissing() || snapshot.isDetachedHead)
        return SyncStateStatus::unknown;
    if (!snapshot.hasUpstream)
        return SyncStateStatus::noUpstream;
    if (snapshot.ahead > 0)
        return snapshot.behind > 0 ? SyncStateStatus::diverged : SyncStateStatus::needsPush;
    return snapshot.behind > 0 ? SyncStateStatus::needsPull : SyncStateStatus::synced;
}

AlignmentOverview alignmentOverview(const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots)
{
    AlignmentOverview overview;
    const QHash<QString, RepoSnapshot> snapshotOf = snapshotsByRepo(snapshots);
    for (const RepoConfig& config : configs) {
        if (!config.trackingEnabled)
            continue;
        const auto found = snapshotOf.constFind(config.id);
        if (found == snapshotOf.cend())
            continue;
        ++overview.tracked;
        const SyncStateStatus status = localAlignment(*found, config);
        if (status == SyncStateStatus::localOnly) {
            ++overview.localOnly;
            continue;
        }
        ++overview.withRemote;
        switch (status) {
        case SyncStateStatus::noUpstream:
            ++overview.noUpstream;
            break;
        case SyncStateStatus::synced:
            ++overview.synced;
            break;
        case SyncStateStatus::needsPush:
            ++overview.needsPush;
            break;
        case SyncStateStatus::needsPull:
            ++overview.needsPull;
            break;
        case SyncStateStatus::diverged:
            ++overview.diverged;
            break;
        default:
            break;
        }
    }
    return overview;
}

} // namespace Aggregator
