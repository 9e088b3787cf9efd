#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The folders behind a working tree's ".git", read from the files themselves. Only a shortcut:
// whatever these files cannot settle for certain is left to git.
namespace GitDirectory {

struct Folders {
    QByteArray gitDir;    // per-worktree files: HEAD, logs/HEAD
    QByteArray commonDir; // shared files: config, refs, packed-refs, objects
};

// The folders of the working tree at `workTree` (which may begin with "~"), from its ".git" folder
// or its "gitdir:" file; none when ".git" is neither.
std::optional<Folders> resolve(const QString& workTree);

// The content of a small regular file (at most 64 KiB), none when it is missing, not a regular
// file or larger. Never waits on a FIFO.
std::optional<QByteArray> smallFile(const QByteArray& path);

// Whether the repository at `workTree` is one git itself would take as it is: every folder ours (so
// no safe.directory question arises), a HEAD, objects and refs, and no repository extension.
bool isPlain(const QString& workTree, const Folders& folders);

// The target of a symbolic ref file ("ref: refs/heads/main"), as git reads it; none when the file
// is no symbolic ref.
std::optional<QByteArray> symbolicTarget(const QByteArray& content);

// Whether a ref of this full name might exist, loose or packed; may say yes when unsure.
bool mayHaveRef(const Folders& folders, const QByteArray& name);

// The last entry of HEAD's reflog: the commit HEAD moved to and when, none when there is none.
struct ReflogEntry {
    QByteArray newOid;
    qint64 seconds = 0;
};
std::optional<ReflogEntry> lastHeadMove(const Folders& folders);

// What git is in the middle of in a working tree, read from the marker files it leaves in the git
// folder: the branch a rebase works on (HEAD is detached meanwhile, so the scan sees no branch), or
// a merge, cherry-pick or revert waiting for the user.
struct Operation {
    enum class Kind { rebase, merge, cherryPick, revert };
    Kind kind = Kind::rebase;
    QString branch; // the rebased branch's short name; empty when unknown or not a rebase
};
std::optional<Operation> operationInProgress(const QString& workTree);

// The branch's bare name: `branch`, or for a rebase (whose HEAD is detached) the branch being
// rebased; empty when there is none. Where a table has a column of its own for the branch.
QString branchName(const QString& branch, const QString& workTree);

// Whether the working tree's HEAD names a commit rather than a branch (a tag or a commit checked
// out, a rebase under way). False when the folder or its HEAD cannot be read.
bool headDetached(const QString& workTree);

// The branch as the screens and the reports name it: `branch`, or with what git is in the middle
// of ("feature · rebase in progress", "main · merge in progress"; a rebase detaches HEAD, so its
// scan alone reads as no branch). Empty when there is neither branch nor operation. An empty
// `workTree` reads no files.
QString branchState(const QString& branch, const QString& workTree);

} // namespace GitDirectory
