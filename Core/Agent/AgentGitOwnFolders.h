#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Which folders are a repository's own, decided once, for every confirmed git action and for the
// kernel's boundary under it. A confirmed action writes in its repository's git folder, common
// folder and work tree; git finds those by following links (a ".git" file, a linked worktree's
// "gitdir" and "commondir" files, core.worktree), and any of them can lead into another
// repository. So the folders are taken as git itself resolves them, and accepted only where git's
// links agree in both directions, in the layouts git's own commands make:
// - plain: git folder <repo>/.git, common folder the same, work tree <repo>;
// - linked worktree: git folder <main>/.git/worktrees/<name>, whose "gitdir" file names this
//   folder's ".git", whose "commondir" names <main>/.git, itself a plain repository's git folder;
//   the action shares <main>'s branches and remote-tracking refs, and the review says so;
// - submodule: git folder <super's git folder>/modules/<path>, where <path> is where the nearest
//   repository above holds this folder, with no "commondir" of its own and its work tree here;
// - a plain git folder whose core.worktree moves the work tree elsewhere, where that folder holds
//   no other repository and lies inside no other repository's work tree or git folder, up to the
//   root;
// - for a local remote, a bare repository: its git folder is the folder the remote names.
// In each, no link lies inside the parts of the git folders that an action writes: the kernel's
// grant follows a link to where it leads, so a layout with one is one the grant cannot hold.
// Everything else is refused with the link that leads out named.
namespace AgentGitOwnFolders {

// A repository's folders as git reports them (physical paths).
struct Resolved {
    QString gitDir;
    QString commonDir;
    QString workTree;
};

// What git is asked, with the repository's configuration neutralised as for every agent git; for a
// `bare` repository, which has no work tree to show, the git folder and common folder only.
QStringList revParseArguments(bool bare = false);

// git's answer to revParseArguments(), or none when it is not three (two for `bare`) absolute paths.
std::optional<Resolved> parseRevParse(const QString& output, bool bare = false);

enum class Layout { plain, linkedWorktree, submodule, movedWorkTree, bare };

// The folders a confirmed action may write in.
struct Own {
    Layout layout = Layout::plain;
    QString gitDir;
    QString commonDir;
    QString workTree;
    // A linked worktree's main repository folder, whose branches and remote-tracking refs it
    // shares; empty for the other layouts.
    QString sharedWith;

    QStringList folders() const;
    // The git folder, and the common folder where it is another.
    QStringList gitFolders() const;
};

struct Judgement {
    std::optional<Own> own;
    // Why not: the link that leads out, and where.
    QString reason;
    // Whether that link leads into another repository's folders.
    bool intoAnother = false;

    // The refusal as the agent reads it.
    QString hint() const;
};

// The most folders a moved work tree is looked through for other repositories.
inline constexpr int movedWorkTreeFolderLimit = 50000;
// The most entries a git folder is looked through for links.
inline constexpr qsizetype gitFolderEntryLimit = 1000000;

// The judgement for the repository whose ".git" entry lies in the physical folder `folder`, as git
// resolved it (`git`); with no work tree in `git`, for the bare repository that is `folder`.
Judgement judge(const QString& folder, const Resolved& git);

} // namespace AgentGitOwnFolders
