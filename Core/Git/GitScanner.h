#pragma once

#include "Git/GitCommand.h"
#include "Git/LocalBranchInfo.h"
#include "Models/CommitRecord.h"
#include "Models/RepoSnapshot.h"
#include "Util/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Turns one local working tree into records by running read-only git commands, one after another.
// Calls block until git has answered (run them on a worker thread), keep no state and never fail:
// whatever goes wrong degrades to empty or zero values. The snapshot's error is set when the folder
// is not a working tree, when git did not answer in time, and when git could read only part of
// the history. Different repositories may be scanned at the same time.
class GitScanner {
public:
    // The state of the working tree at `path` (which may begin with "~"); git runs in the path as
    // given, while the snapshot's repoID is the resolved path.
    RepoSnapshot scan(const QString& path, bool ignoreUntracked) const;
    // The same with the clock read by the caller: "today" is the local day of `now`.
    RepoSnapshot scan(const QString& path, bool ignoreUntracked, const QDateTime& now) const;

    // One repository's part of a scan: its snapshot and the commits reachable from HEAD made since
    // `commitsSince`, newest first, as scan() and commitsSince() give them, from one set of git
    // commands.
    // A repository git reads only in part (a damaged object) keeps what was read, with git's
    // complaint as the snapshot's error. When git did not answer in time the snapshot holds only
    // the time-out as its error and `timedOut` is set: its figures are unknown, not zero.
    // When git could not read the folder as a working tree at all (its .git gone, git failing on
    // every call or not starting), `unread` is set and the snapshot's error is git's reason: that
    // says nothing of the repository's figures either.
    struct RepoScan {
        RepoSnapshot snapshot;
        QList<CommitRecord> commits;
        bool timedOut = false;
        bool unread = false;
    };
    RepoScan scanWithCommits(const QString& path, bool ignoreUntracked, const QDateTime& now,
                             const QDateTime& commitsSince) const;

    // The commits reachable from HEAD made since `since`, newest first.
    QList<CommitRecord> commitsSince(const QString& path, const QDateTime& since) const;

    // `sinceArg` is given to git's --since unchanged; without a branch, HEAD is listed.
    QList<CommitRecord> logCommits(const QString& path, const QString& sinceArg,
                                   const std::optional<QString>& branch = std::nullopt) const;

    // The local branches in git's order (by name), with their upstreams and ahead/behind counts;
    // none when they cannot be listed.
    QList<LocalBranchInfo> localBranches(const QString& path) const;
    // The same, or why they could not be listed (git timed out or failed in the folder). A folder
    // that is not there has no branches.
    Result<QList<LocalBranchInfo>> readLocalBranches(const QString& path) const;
    // The git arguments that list them, and the reading of what that printed. git lists at most
    // one branch more than branchLimit, each field read cut to branchFieldLimit bytes: a repository
    // of a hundred thousand branches costs no more than this. The lists above keep the first
    // branchLimit branches by name.
    static QStringList branchListArgs();
    static QList<LocalBranchInfo> parseBranchList(const QString& output);
    static constexpr qsizetype branchLimit = 5000;
    static constexpr qsizetype branchFieldLimit = 1024;

    // The newest modification time, not later than `now`, of the files that the porcelain v1
    // status output names, taken relative to `repoRoot`.
    static std::optional<QDateTime> newestChangeMtime(const QString& porcelain, const QString& repoRoot,
                                                      const QDateTime& now);
    static QString unquotePorcelainPath(const QString& text);

    // An instant as git's --since receives it: UTC, whole seconds, "Z".
    static QString sinceText(const QDateTime& date);

    // The URL "remote get-url origin" prints for the repository at `path`, from its settings as
    // GitCommand::readScanConfig() gives them: the first remote.origin.url with the longest matching
    // url.<base>.insteadOf rewritten, none without origin. Outer none: the settings cannot tell (a
    // setting without value, a remote described by a file of its own), ask git.
    static std::optional<std::optional<QString>> originURL(const QString& path,
                                                           const QList<GitCommand::ConfigEntry>& config);

    // The largest commit list whose commits are asked whether a remote branch holds them.
    static constexpr qsizetype localOnlyTestLimit = 50;
};
