/*
 * Runs one GitHub sync from start to end. For each sync-enabled account, a token is looked up, a
 * client is built around it, and AccountSyncEngine fetches the account's repositories and branches
 * into the store; a failure is only counted in the shared summary. Next, the accounts are written
 * and mirrored into the configuration copy, and automatic mappings are reconciled with the
 * confirmed ones. Each tracked repository then gets a sync state, rebuilt branch records and a
 * health score. Reminders are reconciled last, before the flush, and a cancel seen between steps
 * returns an empty Run.
 */
#include "GitHubSyncPipeline.h"

#include "Env/AccountManagement.h"
#include "Git/GitScanner.h"
#include "GitHub/AccountSyncEngine.h"
#include "Reminders/RemindersV2.h"
#include "Services/Store.h"
#include "Sync/BranchIntelligence.h"
#include "Sync/HealthScorer.h"
#include "Sync/RepoMapper.h"
#include "Sync/SyncStateEngine.h"
#include "Util/CancelToken.h"
#include "Util/TarnwickError.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace GitHubSyncPipeline {

namespace {

using Status = GitHubAccount::Status;

// Copies records between the store's std::vector and the QList that the mapper and branch engines
// take.
template <class T> QList<T> toList(const std::vector<T>& records)
{
    return QList<T>(records.begin(), records.end());
}

template <class T> std::vector<T> toVector(const QList<T>& records)
{
    return std::vector<T>(records.begin(), records.end());
}

// Returns a copy of the first record that satisfies pred, or none for an empty list or no match.
// There are two overloads because records arrive both as vectors and as QLists.
template <class T, class Pred> std::optional<T> firstWhere(const std::vector<T>& records, Pred pred)
{
    const auto found = std::find_if(records.begin(), records.end(), pred);
    return found == records.end() ? std::nullopt : std::optional<T>(*found);
}

template <class T, class Pred> std::optional<T> firstWhere(const QList<T>& records, Pred pred)
{
    const auto found = std::find_if(records.begin(), records.end(), pred);
    return found == records.end() ? std::nullopt : std::optional<T>(*found);
}

// Only the first snapshot with a matching repoID counts; later ones with the same id are ignored.
std::optional<RepoSnapshot> snapshotOf(const std::vector<RepoSnapshot>& snapshots, const QString& repoID)
{
    return firstWhere(snapshots, [&](const RepoSnapshot& s) { return s.repoID == repoID; });
}

// The local branches that earlier records of one repository describe, in their order.
QList<LocalBranchInfo> localBranchesOf(const std::vector<BranchRecord>& records)
{
    QList<LocalBranchInfo> local;
    // Remote records are skipped, and ahead/behind counts carry over as they were stored.
    for (const BranchRecord& record : records)
        if (record.isLocal)
            local.append(LocalBranchInfo{record.name, record.upstreamName, record.aheadCount, record.behindCount,
                                         record.lastCommitSha, record.lastCommitDate});
    return local;
}

// Local records rebuilt from earlier ones keep the time they were last read.
void keepSyncTimes(QList<BranchRecord>& records, const std::vector<BranchRecord>& earlier)
{
    // Keyed by record id. If earlier records share an id, the last one's time wins, because
    // QHash::insert replaces.
    QHash<QString, QDateTime> read;
    for (const BranchRecord& before : earlier)
        if (before.isLocal)
            read.insert(before.id, before.lastSyncedAt);
    // Remote records, and local ones with no earlier match, keep the time BranchIntelligence gave
    // them.
    for (BranchRecord& record : records)
        if (const auto found = read.constFind(record.id); record.isLocal && found != read.constEnd())
            record.lastSyncedAt = *found;
}

// The (owner, name) of each tracked clone's GitHub remote, in configuration order, repeats kept.
QList<OwnerRepo> trackedOwnersRepos(const AppConfig& config, const std::vector<RepoSnapshot>& snapshots)
{
    QList<OwnerRepo> pairs;
    for (const RepoConfig& repo : config.repositories) {
        if (!repo.trackingEnabled)
            continue;
        const auto snapshot = snapshotOf(snapshots, repo.id);
        // The snapshot's remote URL wins over the configured one. The configured URL is used only
        // when there is no snapshot or the snapshot has no remote.
        const std::optional<QString> remoteURL = snapshot && snapshot->remoteURL ? snapshot->remoteURL : repo.remoteURL;
        if (!remoteURL)
            continue;
        // URLs that RepoMapper cannot read as an owner and name are dropped without a warning.
        if (auto pair = RepoMapper::ownerRepo(*remoteURL))
            pairs.append(std::move(*pair));
    }
    return pairs;
}

// Maps an error to the summary's short code. auth gives invalid_token, and rateLimit or an http
// error with 429 gives rate_limited. Every other kind gives error, as does a null pointer, which
// stands for a non-Tarnwick exception. For example, http with 503 gives error.
QString failureCode(const TarnwickError* error)
{
    if (!error)
        return QStringLiteral("error");
    switch (error->kind()) {
    case TarnwickError::Kind::auth:
        return QStringLiteral("invalid_token");
    case TarnwickError::Kind::rateLimit:
        return QStringLiteral("rate_limited");
    case TarnwickError::Kind::http:
        return error->httpCode() == 429 ? QStringLiteral("rate_limited") : QStringLiteral("error");
    case TarnwickError::Kind::msg:
    case TarnwickError::Kind::notFound:
    case TarnwickError::Kind::network:
        break;
    }
    return QStringLiteral("error");
}

// Syncs one account; the copy it returns carries the new status. Errors end only this account.
GitHubAccount syncAccount(Store& store, const GitHubAccount& account, const AppConfig& config,
                          const QList<OwnerRepo>& pairs, const GitHubAccess& github, const QDateTime& startedAt,
                          RemoteSyncSummary& summary)
{
    GitHubAccount updated = account;
    // The lookup reports both the token and whether the keyring could be asked, and the two cases
    // below differ on that.
    AuthResolver::Lookup found = github.token(account);
    std::optional<QString>& token = found.token;
    if (!token && found.keyring != KeychainStore::Access::reachable) {
        // Nothing is known about the token itself: its status stays, only the reason is told.
        updated.lastProblem = AuthResolver::keyringProblemSentence(found.keyring);
        // Each failure path adds exactly one error and one failure code, so errors and
        // failureCodes both grow by one per failed account.
        ++summary.accountsFailed;
        summary.errors.append(account.displayName + QStringLiteral(": ") + AuthResolver::keyringProblem(found.keyring));
        summary.failureCodes.append(QStringLiteral("error"));
        return updated;
    }
    // The keyring was reachable, yet no source had a token, so the account itself is marked
    // tokenInvalid.
    if (!token) {
        updated.status = Status::tokenInvalid;
        updated.lastProblem = QStringLiteral("No token available (Keychain / gh CLI)");
        ++summary.accountsFailed;
        summary.errors.append(account.displayName + QStringLiteral(": no token available (Keychain / gh CLI)"));
        summary.failureCodes.append(QStringLiteral("invalid_token"));
        return updated;
    }

    AccountSyncResult result;
    try {
        // The token lives in the client alone, and only for this account's sync.
        const std::unique_ptr<GitHubClient> client = github.client(*std::exchange(token, std::nullopt));
        // The engine's clock always answers startedAt, so everything fetched in this run carries
        // one time.
        const AccountSyncEngine engine(*client, [startedAt] { return startedAt; });
        result = engine.sync(account, config.sync, pairs);
    } catch (const std::exception& error) {
        // Only a TarnwickError of kind auth marks the token invalid. Any other exception,
        // including a non-Tarnwick one, sets status error, and the status's raw value goes into
        // the message.
        const auto* tarnwick = dynamic_cast<const TarnwickError*>(&error);
        updated.status =
            tarnwick && tarnwick->kind() == TarnwickError::Kind::auth ? Status::tokenInvalid : Status::error;
        const QString description = tarnwick ? tarnwick->errorDescription() : QString::fromLocal8Bit(error.what());
        updated.lastProblem = description;
        ++summary.accountsFailed;
        summary.errors.append(account.displayName + QStringLiteral(": ") + rawValue(updated.status) +
                              QStringLiteral(" \u2014 ") + description);
        summary.failureCodes.append(failureCode(tarnwick));
        return updated;
    } catch (...) {
        updated.status = Status::error;
        updated.lastProblem = QStringLiteral("Unknown error.");
        ++summary.accountsFailed;
        summary.errors.append(account.displayName + QStringLiteral(": error \u2014 unknown error"));
        summary.failureCodes.append(QStringLiteral("error"));
        return updated;
    }

    // Reached only on success: the remote repositories are replaced under this account's id.
    store.replaceRemoteRepos(account.id, std::move(result.repos));
    // Grouped by remote repository, order kept inside a group; repositories without a group keep
    // their earlier branch records.
    QHash<QString, std::vector<BranchRecord>> groups;
    QStringList groupOrder;
    // groupOrder keeps the first-seen order because QHash iteration order is unspecified. For
    // example, branches of repositories A, B, A give group A with two records, then group B.
    for (BranchRecord& branch : result.branches) {
        if (!groups.contains(branch.repoID))
            groupOrder.append(branch.repoID);
        groups[branch.repoID].push_back(std::move(branch));
    }
    for (const QString& repoID : groupOrder)
        store.replaceBranches(repoID, std::move(groups[repoID]));

    // An empty login or a missing avatar keeps the stored value instead of blanking it.
    if (!result.user.login.isEmpty())
        updated.username = result.user.login;
    if (result.user.avatarURL)
        updated.avatarURL = result.user.avatarURL;
    updated.lastSyncAt = startedAt;
    updated.status = Status::connected;
    // A successful sync clears the problem left by an earlier failure.
    updated.lastProblem.reset();
    ++summary.accountsSynced;
    summary.syncedAt = startedAt;
    return updated;
}

} // namespace

RemoteSyncSummary skippedSummary()
{
    // Counts keep their defaults; only the skipped flag and the fixed reason are set.
    RemoteSyncSummary summary;
    summary.skipped = true;
    summary.skippedReason = QString::fromLatin1(alreadyRunningReason);
    return summary;
}

// config is taken by value, so mirroring accounts changes only this copy, and the reminders read
// that copy later.
Run run(Store& store, AppConfig config, const GitHubAccess& github, const QDateTime& startedAt, const Post& post)
{
    Run out;
    RemoteSyncSummary& summary = out.summary;
    // An account that failed because its transfer was broken off must not be stored as failed,
    // nor the alignment judged on half the data: a cancelled run writes nothing more.
    const auto cancelled = [] {
        Run stopped;
        stopped.cancelled = true;
        return stopped;
    };

    // Read once: a scan running meanwhile writes snapshots this run does not see.
    const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
    // The owner/name pairs are computed once from the same snapshot list and shared by every
    // account.
    const QList<OwnerRepo> pairs = trackedOwnersRepos(config, snapshots);

    // Accounts with sync turned off are skipped and do not appear in updatedAccounts.
    for (const GitHubAccount& account : store.accounts()) {
        if (CancelToken::currentCancelled())
            return cancelled();
        if (account.syncEnabled)
            out.updatedAccounts.push_back(syncAccount(store, account, config, pairs, github, startedAt, summary));
    }
    // Checked again before any account is written, so a cancel during the last account's sync
    // stores no statuses.
    if (CancelToken::currentCancelled())
        return cancelled();
    // The store and the configuration copy receive the same updated account, in processing order.
    for (const GitHubAccount& account : out.updatedAccounts) {
        store.upsertAccount(account);
        AccountManagement::mirrorAccountToConfig(config, account);
    }

    // Mappings: the automatic ones, with the user's confirmed ones taking precedence.
    const std::vector<RemoteRepository> remotes = store.remoteRepos();
    const QList<RepositoryMapping> automatic =
        RepoMapper::map(toList(config.repositories), toList(snapshots), toList(remotes), startedAt);
    QList<RepositoryMapping> confirmed;
    // Only the user's confirmed mappings are kept from the store; every automatic mapping is
    // recomputed.
    for (const RepositoryMapping& mapping : store.mappings()) {
        if (mapping.confirmedByUser)
            confirmed.append(mapping);
    }
    const QList<RepositoryMapping> merged = RepoMapper::reconcile(automatic, confirmed);
    store.replaceMappings(toVector(merged));
    // remoteRepos counts every cached remote repository, and mappedRepos counts only the merged
    // mappings of kind mapped.
    summary.remoteRepos = qint64(remotes.size());
    summary.mappedRepos = std::count_if(merged.begin(), merged.end(), [](const RepositoryMapping& m) {
        return m.kind == RepositoryMapping::Kind::mapped;
    });

    // Alignment of each tracked repository, one after the other.
    const GitScanner scanner;
    std::vector<SyncState> states;
    std::vector<ProjectHealthSnapshot> health;
    // Uses the same filter as trackedOwnersRepos: tracking-enabled repositories, in configuration
    // order.
    for (const RepoConfig& repo : config.repositories) {
        if (!repo.trackingEnabled)
            continue;
        const auto snapshot = snapshotOf(snapshots, repo.id);
        // The mapping is found by local repository id. With no mapping, or a mapping without a
        // remote id, remoteID and remote stay empty, and SyncStateEngine receives those empties.
        const auto mapping = firstWhere(merged, [&](const RepositoryMapping& m) { return m.localRepoID == repo.id; });
        const std::optional<QString> remoteID = mapping ? mapping->remoteRepoID : std::nullopt;
        const auto remote =
            remoteID ? firstWhere(remotes, [&](const RemoteRepository& r) { return r.id == *remoteID; }) : std::nullopt;

        const SyncState state = SyncStateEngine::compute(repo.id, snapshot, mapping, remote, startedAt);
        states.push_back(state);

        // Git is asked at the clone's path for its local branches; a failure carries an error text
        // used in the warning below.
        Result<QList<LocalBranchInfo>> read = scanner.readLocalBranches(repo.localPath);
        // Checked after the git call: a cancelled one answers no branches, which are not the truth.
        if (CancelToken::currentCancelled())
            return cancelled();
        std::vector<BranchRecord> stored;
        QList<LocalBranchInfo> local;
        if (read) {
            local = std::move(read).value();
        } else {
            // A listing that failed is not a repository without branches: the ones read last stay.
            stored = store.branches(repo.id);
            local = localBranchesOf(stored);
            summary.warnings.append(repo.displayName.value_or(repo.name) +
                                    QStringLiteral(": local branches not read, the last ones read are kept (") +
                                    read.error() + QLatin1Char(')'));
        }
        QList<RemoteBranch> remoteBranches;
        // Remote branches come from the records that the account sync stored under the remote
        // repository's id; an unmapped repository gets none.
        if (remoteID) {
            for (const BranchRecord& record : store.branches(*remoteID)) {
                if (record.isRemote)
                    remoteBranches.append(RemoteBranch{record.name, record.lastCommitSha, record.lastCommitDate});
            }
        }
        QList<BranchRecord> records = BranchIntelligence::branches(repo.id, local, remoteBranches, startedAt);
        // Only when the listing failed, because then the records were rebuilt from stored ones and
        // must keep their stored read times. For example, a local main last read at 09:00 keeps
        // 09:00 instead of the time BranchIntelligence set.
        if (!read)
            keepSyncTimes(records, stored);
        store.replaceBranches(repo.id, toVector(records));

        // Last activity is the snapshot's last commit time, or none when the repository has no
        // snapshot.
        const std::optional<QDateTime> lastActivity = snapshot ? snapshot->lastCommitAt : std::nullopt;
        health.push_back(HealthScorer::score(snapshot, state, lastActivity, startedAt));
    }
    // Sync states are written even when no repository is tracked, whereas health is written only
    // when there is at least one score.
    store.replaceSyncStates(states);
    if (!health.empty())
        store.upsertHealth(health);

    // Reminders are judged against this run's states, the mirrored accounts and the reminders
    // store.reminders(true) currently returns.
    const ReminderChanges changes = RemindersV2::reconcile(startedAt, config.reminders, config.repositories, states,
                                                           config.accounts, store.reminders(true));
    if (!changes.resolve.empty())
        store.resolveReminders(changes.resolve);
    // New reminders are stored first and then handed to post one by one, all before the flush.
    if (!changes.emit.empty()) {
        store.upsertReminders(changes.emit);
        // An empty post function skips posting; the reminders are still stored.
        if (post) {
            for (const ReminderEvent& reminder : changes.emit)
                post(reminder);
        }
    }

    store.flush();
    // Read after the flush, so the list reflects this run's resolved and new reminders.
    out.unresolvedReminders = store.reminders(true);
    return out;
}

} // namespace GitHubSyncPipeline
