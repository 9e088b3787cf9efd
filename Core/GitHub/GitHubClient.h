#pragma once

#include "GitHub/GitHubUser.h"
#include "Models/RemoteRepository.h"

#include <QString>

#include <vector>

// The three reads the account inventory sync makes of GitHub, so that it can be given any client.
// Every call blocks its thread (a worker, never the main thread) until the answer is complete and
// throws TarnwickError when it fails.
class GitHubClient {
public:
    virtual ~GitHubClient() = default;

    virtual GitHubUser getAuthenticatedUser() = 0;
    // Every repository the user owns, collaborates on or sees through an organisation, all pages
    // read, in GitHub's order; private and archived ones only when asked for.
    virtual std::vector<RemoteRepository> listRepositories(const QString& accountID, bool includePrivate,
                                                           bool includeArchived) = 0;
    virtual std::vector<RemoteBranch> listBranches(const QString& owner, const QString& repo) = 0;
};
