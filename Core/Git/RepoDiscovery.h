#pragma once

#include "Git/DiscoveredRepo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

// Finds the git working trees below a list of folders. The walk is its own (no git), enters no
// symbolic link, hidden folder, dependency or build folder and never the inside of a repository;
// git runs only for repositories the caller does not know yet, several at once. Blocks until done (run it on a
// worker thread), keeps no state between calls and never fails.
class RepoDiscovery {
public:
    // Shared with whoever watches a long discovery from another thread: the counts grow as the
    // walk goes, and setting `cancelled` stops it at the next folder or repository.
    struct Progress {
        std::atomic<qint64> folders{0};
        std::atomic<qint64> repositories{0};
        std::atomic<bool> cancelled{false};
    };

    // Repositories at depths 0 (the folder itself) to maxDepth below each folder, each reported
    // once, sorted by name (case-insensitive, in the user's language). Known repositories are
    // listed too, without asking git: no remote, no current branch, default branch "main".
    // With `progress`, a cancelled walk returns what it had found by then.
    QList<DiscoveredRepo> discover(const QStringList& folders, int maxDepth, const QSet<QString>& knownRepoIDs,
                                   Progress* progress = nullptr) const;

    // The full description of the repository at `path`: from one git process (its settings) and
    // its files where they settle it, else from git one question at a time.
    static DiscoveredRepo makeRepo(const QString& path);
    // origin's default branch ("origin/release/2" gives "release/2"), else `fallback`, else "main".
    static QString detectDefaultBranch(const QString& path, const QString& fallback);

    // Repositories described by git at the same time, as many as scans in flight.
    static constexpr int maxInFlight = 8;

    // Folder names never entered, matched exactly.
    static const QSet<QString>& skipNames();
};
