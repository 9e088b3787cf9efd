/*
 * Merges local and remote branches in two passes. Local branches come first, each paired by exact
 * name with a remote entry. Then come the remote entries whose names no local branch has. Each
 * record is stamped with `now` as its sync time.
 */
#include "BranchIntelligence.h"

#include <QHash>
#include <QSet>

QList<BranchRecord> BranchIntelligence::branches(const QString& repoID, const QList<LocalBranchInfo>& local,
                                                 const QList<RemoteBranch>& remote, const QDateTime& now)
{
    // A name listed twice by the API keeps its first entry as the twin.
    QHash<QString, const RemoteBranch*> remoteByName;
    remoteByName.reserve(remote.size());
    for (const RemoteBranch& b : remote)
        if (!remoteByName.contains(b.name))
            remoteByName.insert(b.name, &b);

    QSet<QString> localNames;
    localNames.reserve(local.size());
    QList<BranchRecord> result;
    result.reserve(local.size() + remote.size());
    for (const LocalBranchInfo& b : local) {
        localNames.insert(b.name);
        // Null when no remote branch has this name, which leaves isRemote false.
        const RemoteBranch* twin = remoteByName.value(b.name, nullptr);
        BranchRecord r;
        // The local flag is part of the id, so a local record and a remote-only record of one name
        // get different ids.
        r.id = BranchRecord::makeId(repoID, b.name, true);
        r.repoID = repoID;
        r.name = b.name;
        r.isLocal = true;
        r.isRemote = twin != nullptr;
        r.upstreamName = b.upstream;
        r.aheadCount = b.ahead;
        r.behindCount = b.behind;
        // The local values win, and the remote twin fills in only what git left absent.
        r.lastCommitSha = b.lastSha ? b.lastSha : (twin ? twin->lastCommitSha : std::nullopt);
        r.lastCommitDate = b.lastDate ? b.lastDate : (twin ? twin->lastCommitDate : std::nullopt);
        r.lastSyncedAt = now;
        result.append(std::move(r));
    }
    // A name on both sides already has its local record, so only remote-only names remain here.
    for (const RemoteBranch& b : remote) {
        if (localNames.contains(b.name))
            continue;
        BranchRecord r;
        r.id = BranchRecord::makeId(repoID, b.name, false);
        r.repoID = repoID;
        r.name = b.name;
        r.isRemote = true;
        r.lastCommitSha = b.lastCommitSha;
        r.lastCommitDate = b.lastCommitDate;
        r.lastSyncedAt = now;
        result.append(std::move(r));
    }
    return result;
}
