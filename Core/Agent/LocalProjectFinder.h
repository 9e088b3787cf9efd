#pragma once

#include "Models/LocalProjectMatch.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Finds git working trees below folders an agent names and describes each by its origin's GitHub
// owner/name, its declared package name, its README title and its latest commit hashes. Works on
// any folder, tracked or not, and keeps nothing between calls. Calls block (git runs one process at
// a time), so they belong on a worker thread; concurrent calls share nothing.
//
// The folders are the agent's choice, so nothing in them is trusted: files are read without
// following links or blocking on special files, only regular files and only their first
// maxFileBytes; git runs with the repository's own programs (hooks, fsmonitor, signature checks)
// and every transport switched off; and a search is bounded in folders and time, so even "/" answers.
class LocalProjectFinder {
public:
    // What one search may spend. A search that runs out says so in FindResult::stoppedEarly.
    struct Limits {
        qint64 maxFolders = 20000;                   // folders taken into the walk, over all roots
        std::chrono::milliseconds timeBudget{20000}; // the walk and the inspections together
        // Where a found repository's own folders and objects must lie for git to be run in it
        // (a ".git" file or link can lead anywhere); none: the roots walked.
        QStringList repositoryRoots;
    };

    struct FindResult {
        QList<LocalProjectMatch> matches;
        bool stoppedEarly = false;
        QString note; // why it stopped early, for the agent; empty otherwise
    };

    // Deeper requests are cut to this; below 0 counts as 0.
    static constexpr qint64 maxDepthLimit = 16;
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    // Folder names a walk never enters, whatever the caller adds (exact, case-sensitive).
    static const QStringList& defaultSkips();

    // The working trees below `roots` (a leading "~" expanded) down to `maxDepth` levels, each once,
    // in discovery order; a walk never enters a repository, a hidden entry, a linked folder or a
    // skipped name. With a query that is not blank, only the matches scoring above 0, best first.
    FindResult find(const QStringList& roots, const std::optional<QString>& query, qint64 maxDepth,
                    const QStringList& excludes) const;
    FindResult find(const QStringList& roots, const std::optional<QString>& query, qint64 maxDepth,
                    const QStringList& excludes, const Limits& limits) const;

    // The description of one folder; nothing when it has no ".git" entry.
    std::optional<LocalProjectMatch> inspect(const QString& path) const;

    // Relevance of a match for an already lower-cased query; 0 means none, 360 at most.
    static qint64 queryScore(const LocalProjectMatch& match, const QString& query);

    // The name package.json, pyproject.toml or composer.json declares, else the first Xcode project
    // folder's name.
    static std::optional<QString> packageName(const QString& dir);

    // The first "# " heading of the first README candidate that has one.
    static std::optional<QString> readmeTitle(const QString& dir);

    // The first maxFileBytes of the regular file `name` in `dir`. Nothing for a link, a folder, a
    // FIFO or device, or a file that cannot be opened.
    static std::optional<QByteArray> readFolderFile(const QString& dir, const QString& name);

    // The names in `dir` in the order the file system lists them, "." and ".." left out.
    static std::optional<QStringList> entryNames(const QString& dir);
};
