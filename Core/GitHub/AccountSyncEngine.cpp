/*
 * Runs one account's sync: the user and the repository listing come from the client first, and
 * branches are then fetched only for repositories matching a tracked owner and name. Each remote
 * branch becomes a BranchRecord stamped with one shared sync time. An exception from the first two
 * requests leaves the sync with no result, while a failed branch listing is logged and skips only
 * that repository.
 */
#include "AccountSyncEngine.h"

#include "Util/IsoDate.h"
#include "Util/Log.h"
#include "Util/TarnwickError.h"

#include <QSet>

namespace {

// Both parts are lowercased, so "Owner/Repo" and "owner/repo" give the same key.
QString trackedKey(const QString& owner, const QString& name)
{
    return owner.toLower() + QLatin1Char('/') + name.toLower();
}

} // namespace

AccountSyncEngine::AccountSyncEngine(GitHubClient& client, Clock clock)
    : client(client)
    , clock(std::move(clock))
{
}

AccountSyncResult AccountSyncEngine::sync(const GitHubAccount& account, const SyncPrefs& prefs,
                                          const QList<OwnerRepo>& trackedOwnersRepos) const
{
    AccountSyncResult result;
    result.user = client.getAuthenticatedUser();
    result.repos = client.listRepositories(account.id, prefs.syncPrivate, prefs.syncArchived);

    QSet<QString> tracked;
    for (const OwnerRepo& pair : trackedOwnersRepos)
        tracked.insert(trackedKey(pair.owner, pair.name));
    // Taken once before the loop, so every record of this sync carries the same time, trimmed to
    // whole seconds.
    const QDateTime syncedAt = IsoDate::wholeSeconds(clock ? clock() : QDateTime::currentDateTimeUtc());

    for (const RemoteRepository& repo : result.repos) {
        if (!tracked.contains(trackedKey(repo.owner, repo.name)))
            continue;
        std::vector<RemoteBranch> branches;
        try {
            // The remote's own spelling: GitHub's answer for a differently cased name may differ.
            branches = client.listBranches(repo.owner, repo.name);
        } catch (const TarnwickError& error) {
            qCInfo(Log::app).noquote() << "GitHub: branches of" << repo.fullName
                                       << "not listed:" << error.errorDescription();
            // Any records already added for other repositories stay in the result.
            continue;
        }
        for (const RemoteBranch& branch : branches) {
            BranchRecord record;
            record.repoID = repo.id;
            record.name = branch.name;
            record.id = BranchRecord::makeId(record.repoID, record.name, false);
            record.isLocal = false;
            record.isRemote = true;
            record.lastCommitSha = branch.lastCommitSha;
            record.lastCommitDate = branch.lastCommitDate;
            record.lastSyncedAt = syncedAt;
            result.branches.push_back(std::move(record));
        }
    }
    return result;
}
