#pragma once

#include "Models/RemoteRepository.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Derives a repository's alignment with its remote from its latest scan, its mapping and the remote
// repository the mapping names. A value without state; compute is pure.
struct SyncStateEngine {
    // Never branchMismatch, never unknown. Which snapshot, mapping and remote belong to the repository
    // is the caller's choice.
    static SyncState compute(const QString& repoID, const std::optional<RepoSnapshot>& snapshot,
                             const std::optional<RepositoryMapping>& mapping,
                             const std::optional<RemoteRepository>& remote, const QDateTime& now);
};
