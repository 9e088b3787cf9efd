#include "Env/EnvQueries.h"
#include "Git/GitDirectory.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Services/Store.h"
#include "Sync/ActionAssistant.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace EnvQueries {

namespace {

using MappingKind = RepositoryMapping::Kind;
using SyncStatus = SyncState::Status;

// A repository with no health snapshot yet has nothing against it.
constexpr qint64 defaultHealth = 100;

const RepoConfig* findConfig(const AppConfig& config, const QString& repoID)
{
    for (const RepoConfig& repo : config.repositories)
        if (repo.id == repoID)
            return &repo;
    return nullptr;
}

// The suggestion for a state, with the fallbacks of a repository the configuration no longer names.
// None while the latest scan shows no branch to act on: a command then would push or pull a branch
// that is not checked out (the default branch stands in for an empty name), or the folder is gone.
// None either while git is stopped in a rebase, merge, cherry-pick or revert: the user finishes or
// aborts that first, and a push meanwhile would publish half of it.
std::optional<ActionSuggestion> suggestionFor(const SyncState& state, const QString& repoID, const RepoSnapshot* snap,
                                              const RepoConfig* repo)
{
    if (snap && (snap->error || snap->isDetachedHead))
        return std::nullopt;
    const QString workTree = repo ? repo->localPath : repoID;
    if (snap && !workTree.isEmpty() && GitDirectory::operationInProgress(workTree))
        return std::nullopt;
    return ActionAssistant::suggestion(state, snap ? snap->branch : QString(),
                                       repo ? repo->defaultBranch : QStringLiteral("main"),
                                       repo ? repo->localPath : repoID);
}

// Without a connected account no sync asked GitHub about anything, and before the first sync no
// state is stored: then git's own view (the latest scans) is the one Git Alignment shows.
bool gitsViewStands(const AppConfig& config, bool anyStoredState)
{
    const bool connected = std::any_of(config.accounts.begin(), config.accounts.end(), [](const GitHubAccount& a) {
        return a.status == GitHubAccount::Status::connected;
    });
    return !connected || !anyStoredState;
}

bool keeps(InventoryFilter filter, const InventoryRow& row)
{
    switch (filter) {
    case InventoryFilter::all:
    case InventoryFilter::stale:
        return true;
    case InventoryFilter::mapped:
        return row.kind == MappingKind::mapped;
    case InventoryFilter::remoteOnly:
        return row.kind == MappingKind::remoteOnly;
    case InventoryFilter::localOnly:
        return row.kind == MappingKind::localOnly;
    case InventoryFilter::privateOnly:
        return row.isPrivate;
    case InventoryFilter::active:
        return !row.isArchived;
    case InventoryFilter::archived:
        return row.isArchived;
    }
    return false;
}

} // namespace

std::vector<InventoryRow> inventory(const Store& store, const AppConfig& config, InventoryFilter filter)
{
    const std::vector<GitHubAccount> accounts = store.accounts();
    const std::vector<RemoteRepository> remotes = store.remoteRepos(std::nullopt);
    const std::vector<RepositoryMapping> mappings = store.mappings();

    QHash<QString, QString> accountNames;
    for (const GitHubAccount& account : accounts)
        accountNames.insert(account.id, account.displayName);
    QHash<QString, const RepositoryMapping*> mappingOfRemote;
    QSet<QString> linkedLocals;
    QHash<QString, MappingKind> troubleOfLocal;
    for (const RepositoryMapping& mapping : mappings) {
        if (mapping.remoteRepoID && !mappingOfRemote.contains(*mapping.remoteRepoID))
            mappingOfRemote.insert(*mapping.remoteRepoID, &mapping);
        if (mapping.kind != MappingKind::localOnly && mapping.localRepoID)
            linkedLocals.insert(*mapping.localRepoID);
        const bool trouble =
            mapping.kind == MappingKind::remoteInaccessible || mapping.kind == MappingKind::accountMismatch;
        if (trouble && mapping.localRepoID && !troubleOfLocal.contains(*mapping.localRepoID))
            troubleOfLocal.insert(*mapping.localRepoID, mapping.kind);
    }
    // Read only for the repositories no mapping speaks of yet (before the first sync).
    std::optional<QHash<QString, RepoSnapshot>> snapshots;

    std::vector<InventoryRow> rows;
    for (const RemoteRepository& remote : remotes) {
        InventoryRow row;
        row.id = remote.id;
        row.name = remote.fullName;
        row.account = accountNames.value(remote.accountID, remote.accountID);
        const RepositoryMapping* mapping = mappingOfRemote.value(remote.id);
        row.kind = mapping ? mapping->kind : MappingKind::remoteOnly;
        row.isPrivate = remote.isPrivate;
        row.isArchived = remote.isArchived;
        if (mapping)
            row.localPath = mapping->localRepoID;
        row.updatedAt = remote.updatedAt;
        if (keeps(filter, row))
            rows.push_back(std::move(row));
    }
    // Tracked or not: the inventory shows everything the user configured that GitHub does not hold.
    // A clone of a GitHub repository that no account lists (or that no sync has looked at yet) is
    // not local only: it is listed with the mapper's verdict, an account issue, rather than hidden
    // or filed as local.
    QSet<QString> mappedLocals;
    for (const RepositoryMapping& mapping : mappings)
        if (mapping.localRepoID)
            mappedLocals.insert(*mapping.localRepoID);
    for (const RepoConfig& repo : config.repositories) {
        std::optional<MappingKind> kind;
        if (troubleOfLocal.contains(repo.id)) {
            kind = troubleOfLocal.value(repo.id);
        } else if (!linkedLocals.contains(repo.id)) {
            kind = MappingKind::localOnly;
            if (!mappedLocals.contains(repo.id)) {
                if (!snapshots)
                    snapshots = Aggregator::snapshotsByRepo(store.allSnapshots());
                const auto snap = snapshots->constFind(repo.id);
                if (Aggregator::hasGitHubRemote(snap != snapshots->cend() ? &*snap : nullptr, repo))
                    kind = MappingKind::remoteInaccessible;
            }
        }
        if (!kind)
            continue;
        InventoryRow row;
        row.id = repo.id;
        row.name = Aggregator::displayName(repo);
        row.kind = *kind;
        row.localPath = repo.localPath;
        if (keeps(filter, row))
            rows.push_back(std::move(row));
    }
    return rows;
}

AlignmentSummary alignment(const Store& store, const AppConfig& config, const QDateTime& now)
{
    const std::vector<RepositoryMapping> mappings = store.mappings();
    const std::vector<RepoSnapshot> latest = store.allSnapshots();
    const QHash<QString, RepoSnapshot> snapshots = Aggregator::snapshotsByRepo(latest);
    const std::vector<CommitRecord> today = store.commitsBetween(Aggregator::startOfDay(now), now);

    AlignmentSummary summary;
    for (const RepositoryMapping& mapping : mappings) {
        switch (mapping.kind) {
        case MappingKind::mapped:
            ++summary.mappedCount;
            break;
        case MappingKind::remoteOnly:
            ++summary.remoteOnlyCount;
            break;
        case MappingKind::localOnly:
            ++summary.localOnlyCount;
            break;
        case MappingKind::accountMismatch:
            ++summary.accountIssueCount;
            break;
        case MappingKind::remoteInaccessible:
            break;
        }
    }
    // Where local work stands against its remote, by the one count the Git Alignment screen's
    // counters show too: a stored sync state of a clone no account lists says only "local only",
    // whatever git knows of its upstream.
    const AlignmentOverview overview = Aggregator::alignmentOverview(config.repositories, latest);
    summary.needsPush = overview.needsPush;
    summary.needsPull = overview.needsPull;
    summary.noUpstream = overview.noUpstream;
    summary.diverged = overview.diverged;
    // No mapping speaks of a repository GitHub was never asked about: local only is then what
    // Git Alignment counts so, the repositories without any remote.
    if (gitsViewStands(config, !store.syncStates().empty()))
        summary.localOnlyCount = overview.localOnly;

    // A commit is pushed only when git says so: its repository's latest scan shows an upstream
    // that holds everything (the day's "pushed" rule), and the scan did not find the commit on no
    // remote branch. A repository without an upstream, or ahead of it, has today's commits only
    // here, whatever a GitHub sync knows. Commits of repositories no longer tracked count nowhere,
    // as in today's summary.
    QSet<QString> tracked;
    for (const RepoConfig& repo : config.repositories)
        if (repo.trackingEnabled)
            tracked.insert(repo.id);
    // A commit that several repositories hold counts once, as in today's summary: by the first of
    // them in configuration order.
    const Aggregator::CommitRepeats repeats(today, Aggregator::creditOrder(config.repositories),
                                            [&](const CommitRecord& c) { return tracked.contains(c.repoID); });
    for (const CommitRecord& commit : today) {
        if (!tracked.contains(commit.repoID) || repeats.isRepeat(commit))
            continue;
        const auto snap = snapshots.constFind(commit.repoID);
        const bool repoPushed = snap != snapshots.cend() && !snap->error && snap->hasUpstream && snap->ahead <= 0;
        if (repoPushed && !commit.isLocalOnly)
            ++summary.pushedCommitsToday;
        else
            ++summary.localOnlyCommitsToday;
    }
    return summary;
}

AlignmentGroups gitAlignmentGroups(const Store& store, const AppConfig& config)
{
    const std::vector<SyncState> states = store.syncStates();
    const QHash<QString, RepoSnapshot> snapshots = Aggregator::snapshotsByRepo(store.allSnapshots());
    QHash<QString, qint64> healthOf;
    for (const ProjectHealthSnapshot& health : store.health(std::nullopt))
        if (!healthOf.contains(health.repoID))
            healthOf.insert(health.repoID, health.score);

    AlignmentGroups groups;
    for (const SyncState& state : states) {
        if (!state.repoID)
            continue;
        const QString& repoID = *state.repoID;
        const auto snapIt = snapshots.constFind(repoID);
        const RepoSnapshot* snap = snapIt != snapshots.cend() ? &*snapIt : nullptr;
        const RepoConfig* repo = findConfig(config, repoID);
        const std::optional<ActionSuggestion> suggestion = suggestionFor(state, repoID, snap, repo);

        V2RepoLine line;
        line.repoID = repoID;
        line.name = repo ? Aggregator::displayName(*repo) : repoID;
        line.account = state.accountID;
        line.branch = snap ? snap->branch : QString();
        line.syncStatus = state.status;
        line.ahead = state.localAhead;
        line.behind = state.localBehind;
        line.health = healthOf.value(repoID, defaultHealth);
        if (suggestion)
            line.suggestedCommand = suggestion->command;
        groups[state.status].push_back(std::move(line));
    }
    return groups;
}

AlignmentGroups gitAlignmentGroupsDerived(const Store& store, const AppConfig& config, const QDateTime& now)
{
    const QHash<QString, RepoSnapshot> snapshots = Aggregator::snapshotsByRepo(store.allSnapshots());

    AlignmentGroups groups;
    for (const RepoConfig& repo : config.repositories) {
        const auto snapIt = snapshots.constFind(repo.id);
        if (!repo.trackingEnabled || snapIt == snapshots.cend())
            continue;
        const RepoSnapshot& snap = *snapIt;
        const SyncStatus status = Aggregator::localAlignment(snap, repo);
        if (status == SyncStatus::synced)
            continue;

        // Only for the suggestion; never stored, so it cannot shadow a state a sync computes later.
        SyncState state;
        state.id = repo.id;
        state.repoID = repo.id;
        state.status = status;
        state.localAhead = snap.ahead;
        state.localBehind = snap.behind;
        state.hasUpstream = snap.hasUpstream;
        state.hasRemoteBranch = false;
        state.lastLocalCommitSha = snap.lastCommitSha;
        state.calculatedAt = now;
        const std::optional<ActionSuggestion> suggestion = suggestionFor(state, repo.id, &snap, &repo);

        V2RepoLine line;
        line.repoID = repo.id;
        line.name = Aggregator::displayName(repo);
        line.branch = snap.branch;
        line.syncStatus = status;
        line.ahead = snap.ahead;
        line.behind = snap.behind;
        line.health = defaultHealth;
        if (suggestion)
            line.suggestedCommand = suggestion->command;
        groups[status].push_back(std::move(line));
    }
    return groups;
}

std::optional<ActionSuggestion> suggestedCommand(const Store& store, const AppConfig& config, const QString& repoID)
{
    const std::vector<SyncState> states = store.syncStates();
    const auto state =
        std::find_if(states.cbegin(), states.cend(), [&](const SyncState& s) { return s.repoID == repoID; });
    if (state == states.cend())
        return std::nullopt;
    const std::optional<RepoSnapshot> snap = store.latestSnapshot(repoID);
    return suggestionFor(*state, repoID, snap ? &*snap : nullptr, findConfig(config, repoID));
}

std::vector<std::optional<ActionSuggestion>> suggestedCommands(const Store& store, const AppConfig& config,
                                                               const QStringList& repoIDs)
{
    // The first state that names a repository, as suggestedCommand() finds it.
    QHash<QString, SyncState> stateOf;
    for (SyncState& state : store.syncStates())
        if (state.repoID && !stateOf.contains(*state.repoID))
            stateOf.insert(*state.repoID, std::move(state));
    QHash<QString, const RepoConfig*> configOf;
    for (const RepoConfig& repo : config.repositories)
        if (!configOf.contains(repo.id))
            configOf.insert(repo.id, &repo);
    const QHash<QString, RepoSnapshot> snapshots = Aggregator::snapshotsByRepo(store.allSnapshots());

    std::vector<std::optional<ActionSuggestion>> out;
    out.reserve(std::size_t(repoIDs.size()));
    for (const QString& repoID : repoIDs) {
        const auto state = stateOf.constFind(repoID);
        if (state == stateOf.cend()) {
            out.emplace_back();
            continue;
        }
        const auto snap = snapshots.constFind(repoID);
        out.push_back(suggestionFor(*state, repoID, snap != snapshots.cend() ? &*snap : nullptr,
                                    configOf.value(repoID, nullptr)));
    }
    return out;
}

V2DailyReport v2DailyReport(const Store& store, const AppConfig& config, const QDateTime& now)
{
    const TodaySummary today = todaySummary(store, config, now);
    const std::optional<DailyJournal> journal = store.journal(today.dateKey);

    V2DailyReport report;
    // The same pending items as the plain daily report, so both reports of a day agree on what is
    // left to do.
    report.base = Aggregator::dailyReport(now, today, journal);
    report.base.dateKey = today.dateKey;
    report.alignment = alignment(store, config, now);
    for (auto& group : shownAlignmentGroups(store, config, now))
        for (V2RepoLine& line : group.second)
            report.perRepo.push_back(std::move(line));
    return report;
}

AlignmentGroups shownAlignmentGroups(const Store& store, const AppConfig& config, const QDateTime& now)
{
    AlignmentGroups stored = gitAlignmentGroups(store, config);
    if (gitsViewStands(config, !stored.empty()))
        return gitAlignmentGroupsDerived(store, config, now);
    return stored;
}

} // namespace EnvQueries
