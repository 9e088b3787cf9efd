#include "SyncStateEngine.h"

namespace {

using SyncStatus = SyncState::Status;
using Kind = RepositoryMapping::Kind;

SyncStatus statusOf(const std::optional<RepoSnapshot>& snapshot, const std::optional<RepositoryMapping>& mapping,
                bool hasRemote)
{
    if (!snapshot && hasRemote)
        return SyncStatus::remoteOnly;
    // The user (or the mapper) said there is no remote side: a remote passed in anyway does not
    // make the clone remote-backed.
    if (mapping && mapping->kind == Kind::localOnly)
        return SyncStatus::localOnly;
    // The mapper found the clone's GitHub remote in no account's list (or under another owner).
    // Such a mapping never carries a remote, so these come before the no-remote rule: after it
    // they could never apply, and a clone of a GitHub repository would read as local only.
    if (mapping && mapping->kind == Kind::remoteInaccessible)
        return SyncStatus::remoteInaccessible;
    if (mapping && mapping->kind == Kind::accountMismatch)
        return SyncStatus::accountMissing;
    // From here on a snapshot is present: without one, a remote made it remote-only above.
    if (!hasRemote || !snapshot)
        return SyncStatus::localOnly;
    // A failed scan leaves the counts unknown; the remote is as good as out of reach.
    if (snapshot->error)
        return SyncStatus::remoteInaccessible;
    if (!snapshot->hasUpstream)
        return SyncStatus::noUpstream;
    const bool ahead = snapshot->ahead >= 1;
    const bool behind = snapshot->behind >= 1;
    if (ahead && behind)
        return SyncStatus::diverged;
    if (ahead)
        return SyncStatus::needsPush;
    if (behind)
        return SyncStatus::needsPull;
    return SyncStatus::synced;
}

} // namespace

SyncState SyncStateEngine::compute(const QString& repoID, const std::optional<RepoSnapshot>& snapshot,
                                   const std::optional<RepositoryMapping>& mapping,
                                   const std::optional<RemoteRepository>& remote, const QDateTime& now)
{
    SyncState state;
    state.id = repoID;
    state.repoID = repoID;
    if (remote)
        state.remoteRepoID = remote->id;
    else if (mapping)
        state.remoteRepoID = mapping->remoteRepoID;
    if (mapping && mapping->accountID)
        state.accountID = mapping->accountID;
    else if (remote)
        state.accountID = remote->accountID;
    state.status = statusOf(snapshot, mapping, remote.has_value());
    if (snapshot) {
        state.localAhead = snapshot->ahead;
        state.localBehind = snapshot->behind;
        state.hasUpstream = snapshot->hasUpstream;
        state.lastLocalCommitSha = snapshot->lastCommitSha;
    }
    state.hasRemoteBranch = remote.has_value();
    state.calculatedAt = now;
    return state;
}
