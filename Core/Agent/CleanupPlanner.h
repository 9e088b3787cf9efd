#pragma once

#include "Models/LocalProjectMatch.h"
#include "Models/RemoteRepository.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"

#include <QList>
#include <QString>
#include <QStringList>

// Cleanup advice drawn from records the caller hands over: duplicate clones, remote repositories
// without a local clone, and the day's cleanup plan in Markdown. Pure: it reads nothing else,
// changes nothing, runs nothing and cannot fail; any thread may call it.
class CleanupPlanner {
public:
    // Local folders that share one remote repository ("remote:" + lower-cased owner/name) or one
    // package name ("pkg:" + lower-cased name). At least two paths, in ascending order.
    struct DuplicateGroup {
        QString key;
        QStringList paths;

        bool operator==(const DuplicateGroup&) const = default;
    };

    struct MissingLocal {
        QString remoteRepoID;
        QString fullName;

        bool operator==(const MissingLocal&) const = default;
    };

    // Groups sorted by key, so every "pkg:" group comes before every "remote:" group.
    QList<DuplicateGroup> detectDuplicates(const QList<LocalProjectMatch>& matches) const;

    // The remotes no mapping with a local side points to, sorted by lower-cased full name (stable).
    QList<MissingLocal> missingLocal(const QList<RemoteRepository>& remotes,
                                     const QList<RepositoryMapping>& mappings) const;

    // The Markdown plan: commit first, push safe, pull after check, review. Branch names in the git
    // commands it writes are shell-quoted when they hold more than plain characters, so pasting a
    // line never runs anything a branch name smuggled in.
    QString dailyPlan(const QList<RepoSnapshot>& snapshots, const QList<SyncState>& syncStates,
                      const QList<RepoConfig>& configs) const;
};
