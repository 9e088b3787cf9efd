#pragma once

#include "Git/LocalBranchInfo.h"
#include "Models/BranchRecord.h"
#include "Models/RemoteRepository.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Merges a clone's local branches with its remote repository's branches into one list of records.
// A value without state; branches is pure.
struct BranchIntelligence {
    // One record per local branch, in git's order (also remote when a remote branch has exactly the
    // same name), then one per remote-only branch in the API's order. Nothing is sorted.
    static QList<BranchRecord> branches(const QString& repoID, const QList<LocalBranchInfo>& local,
                                        const QList<RemoteBranch>& remote, const QDateTime& now);
};
