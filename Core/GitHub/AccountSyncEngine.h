#pragma once

#include "GitHub/GitHubClient.h"
#include "GitHub/GitHubUser.h"
#include "Models/BranchRecord.h"
#include "Models/GitHubAccount.h"
#include "Models/Prefs.h"
#include "Models/RemoteRepository.h"
#include "Sync/RepoMapper.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// What one account's sync brings home: the user, the account's repositories and the remote
// branches of those repositories the user has cloned.
struct AccountSyncResult {
    GitHubUser user;
    std::vector<RemoteRepository> repos;
    std::vector<BranchRecord> branches;
};

// Fetches everything cached about one GitHub account through a client made for this sync. All
// requests go one after the other on the calling (worker) thread.
class AccountSyncEngine {
public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the sync's timestamp; the current time when none is given.
    explicit AccountSyncEngine(GitHubClient& client, Clock clock = {});

    // Throws the client's TarnwickError when the user or the repository listing fails, and then
    // returns nothing at all. A failed branch listing only costs that repository its branches.
    // `trackedOwnersRepos` holds the owner and name of each tracked clone's GitHub remote; letter
    // case does not matter.
    AccountSyncResult sync(const GitHubAccount& account, const SyncPrefs& prefs,
                           const QList<OwnerRepo>& trackedOwnersRepos) const;

private:
    GitHubClient& client;
    Clock clock;
};
