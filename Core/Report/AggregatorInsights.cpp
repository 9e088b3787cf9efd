#include "Report/AggregatorInsights.h"

#include "Report/Aggregator.h"
#include "Util/Saturating.h"

#include <QHash>
#include <QSet>

namespace Aggregator {

namespace {

// What the window saw of one tracked repository.
struct RepoWindow {
    QString id;
    const RepoConfig* config = nullptr; // the first tracked configuration with this id
    bool worked = false;
    // The window's commits it holds, and whether a measured session ended in the window.
    qint64 commits = 0;
    bool timed = false;
    // Branches of the window's commits. Kept per repository rather than as joined
    // "repo@branch" texts: a folder name holding "@" could otherwise merge two pairs or hide one.
    QSet<QString> commitBranches;
    QStringView lastBranch;    // into `commits`, which outlive the walk; skips re-hashing a run on one branch
    qsizetype branchCount = 0; // of commitBranches, once the walk is done
};

// The tracked repositories in configuration order, each once, and where each stands.
struct TrackedRepos {
    std::vector<RepoWindow> repos;
    QHash<QString, qsizetype> index;

    explicit TrackedRepos(const std::vector<RepoConfig>& configs)
    {
        for (const RepoConfig& config : configs) {
            if (!config.trackingEnabled || index.contains(config.id))
                continue;
            index.insert(config.id, static_cast<qsizetype>(repos.size()));
            repos.push_back({config.id, &config, false, 0, false, {}, {}, 0});
        }
    }
    RepoWindow* find(const QString& repoID)
    {
        const auto slot = index.constFind(repoID);
        return slot == index.cend() ? nullptr : &repos[static_cast<size_t>(*slot)];
    }
};

constexpr size_t prefetchDistance = 8;

// Instants as milliseconds since the epoch, with an invalid time outside every window.
std::optional<qint64> msecs(const QDateTime& time)
{
    return time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt;
}

// The counts over the worked repositories, their remotes and their branches.
void countWorked(ActivityInsights& result, const std::vector<RepoWindow>& repos,
                 const std::vector<RepoSnapshot>& snapshots)
{
    QHash<QString, const RepoSnapshot*> snapshotOf;
    for (const RepoSnapshot& snapshot : snapshots)
        snapshotOf.insert(snapshot.repoID, &snapshot);
    for (const RepoWindow& repo : repos) {
        if (!repo.worked)
            continue;
        ++result.projectsWorked;
        const RepoSnapshot* snapshot = snapshotOf.value(repo.id);
        // Any remote text counts, even an empty one: presence is what says a remote is configured.
        if ((snapshot && snapshot->remoteURL) || repo.config->remoteURL) {
            ++result.withRemote;
            Saturating::addTo(result.unpushedCommits, snapshot ? snapshot->ahead : 0);
        } else {
            ++result.localOnly;
        }
        // Work without a commit on a named branch is put on the branch the repository is on now.
        if (repo.branchCount > 0)
            result.branchesActive += repo.branchCount;
        else if (snapshot && !snapshot->branch.isEmpty())
            ++result.branchesActive;
    }
}

} // namespace

ActivityInsights insights(const QDateTime& start, const QDateTime& end, const QString& label,
                          const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                          const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions)
{
    ActivityInsights result;
    result.label = label;
    TrackedRepos tracked(configs);

    const std::optional<qint64> from = msecs(start);
    const std::optional<qint64> to = msecs(end);
    if (!from || !to)
        return result;
    const auto inWindow = [&](const QDateTime& time) {
        const std::optional<qint64> at = msecs(time);
        return at && *at >= *from && *at <= *to;
    };

    for (size_t i = 0; i < commits.size(); ++i) {
        // The texts of a record sit apart from it on the heap, in whatever order they were read:
        // fetching a few records ahead keeps a long history from waiting on memory at every step.
        if (i + prefetchDistance < commits.size()) {
            __builtin_prefetch(commits[i + prefetchDistance].repoID.constData());
            __builtin_prefetch(commits[i + prefetchDistance].branch.constData());
        }
        const CommitRecord& commit = commits[i];
        if (!inWindow(commit.committedAt))
            continue;
        RepoWindow* repo = tracked.find(commit.repoID);
        if (!repo)
            continue;
        ++repo->commits;
        if (!commit.branch.isEmpty() && commit.branch != repo->lastBranch) {
            repo->commitBranches.insert(commit.branch);
            repo->lastBranch = commit.branch;
        }
    }
    // Sessions count whole on the day they ended, however long ago they began.
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (i + prefetchDistance < sessions.size())
            __builtin_prefetch(sessions[i + prefetchDistance].repoID.constData());
        const WorkSession& session = sessions[i];
        if (!inWindow(session.endedAt))
            continue;
        RepoWindow* repo = tracked.find(session.repoID);
        if (!repo)
            continue;
        Saturating::addTo(result.estimatedSeconds, session.estimatedSeconds);
        // A session not yet measured is not work, by the rule every screen counts with.
        repo->timed = repo->timed || worked(0, session.estimatedSeconds);
    }

    // A commit that several repositories hold counts once, and makes only one of them worked on.
    const CommitRepeats repeats(commits, creditOrder(configs), [&](const CommitRecord& c) {
        return inWindow(c.committedAt) && tracked.find(c.repoID) != nullptr;
    });
    for (RepoWindow& repo : tracked.repos) {
        const qint64 counted = repo.commits - repeats.of(repo.id);
        result.commits += counted;
        repo.worked = counted > 0 || repo.timed;
        repo.branchCount = repo.commitBranches.size();
    }
    countWorked(result, tracked.repos, snapshots);
    return result;
}

ActivityInsights insights(const QDateTime& start, const QDateTime& end, const QString& label,
                          const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                          const std::vector<RepoWindowTotals>& totals, const std::vector<CommitRecord>& shared)
{
    ActivityInsights result;
    result.label = label;
    if (!start.isValid() || !end.isValid())
        return result;
    TrackedRepos tracked(configs);
    // The holders of a shared commit that the totals count: tracked, with commits in the window.
    QSet<QString> withCommits;
    for (const RepoWindowTotals& window : totals)
        if (window.commits > 0 && tracked.find(window.repoID))
            withCommits.insert(window.repoID);
    const CommitRepeats repeats(shared, creditOrder(configs), [&](const CommitRecord& c) {
        const std::optional<qint64> at = msecs(c.committedAt);
        return withCommits.contains(c.repoID) && at && *at >= start.toMSecsSinceEpoch() &&
               *at <= end.toMSecsSinceEpoch();
    });
    for (const RepoWindowTotals& window : totals) {
        RepoWindow* repo = tracked.find(window.repoID);
        const qint64 counted = window.commits - repeats.of(window.repoID);
        if (!repo || !worked(counted, window.sessionSeconds))
            continue;
        result.commits += counted;
        Saturating::addTo(result.estimatedSeconds, window.sessionSeconds);
        repo->worked = true;
        repo->branchCount = window.commitBranches.size();
    }
    countWorked(result, tracked.repos, snapshots);
    return result;
}

} // namespace Aggregator
