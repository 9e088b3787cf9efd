#pragma once

#include "AgentGit.h"
#include "SafeGitAction.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one safe git operation came to. On success errorCode and hint are empty and the two texts
// are git's output, untrimmed; on failure errorCode is "not_found", "dangerous_blocked" or "error"
// and hint says why (for "error" git's trimmed output, which may be empty).
struct SafeGitOutcome {
    bool ok = false;
    QString errorCode;
    QString hint;
    QString actionName;
    QString stdoutText;
    QString stderrText;
};

// Turns a SafeGitAction into a fixed git command line, screens it and runs it in a repository
// whose path comes from the user's configuration. Nothing an agent sends reaches a shell: a branch
// is one element of the argument vector, after "--end-of-options" so that git never reads it as
// an option. Stateless; any number of calls may run at once.
namespace SafeGitRunner {

inline constexpr double timeoutSeconds = 120;

// The argument vector for /usr/bin/git: "-C", the repository path, the subcommand and its words.
QStringList arguments(const SafeGitAction& action, const QString& repoPath);

// The screened text of a command: its words after the "-C" path, without "--end-of-options".
QString commandText(const QStringList& arguments);

// Whether the command text holds a word that could force, delete or rewrite anything.
bool isDangerous(const QString& commandText);

// Whether a branch name may not be pushed: a name that git would read as an option, a refspec, a
// pattern, a revision expression or a full ref name rather than a branch, that git does not accept
// as a branch name, or that holds characters that hide or turn text around. The empty name is safe
// (it stands for the current branch).
bool isUnsafeBranchName(const QString& branch);

// The danger screen and the branch-name rule, which need no repository: the refusal, or none when
// the action may run. Callers ask before they file anything for the user to confirm.
std::optional<SafeGitOutcome> screen(const SafeGitAction& action);

// An action checked and made ready to run in one repository, or the reason it cannot run. Holds
// the repository's folders open (see AgentGit::PinnedFolders) until it is dropped.
struct SafeGitPlan {
    SafeGitAction action;
    std::optional<SafeGitOutcome> refusal;
    // Whether the refusal stands whatever the user would confirm (where git would go, and what the
    // review would name, do not hold): it is answered before anything is filed.
    bool refusedBeforeFiling = false;
    AgentGit::Prepared prepared;
    // The URLs git will talk to, each as git reads it (GitRemoteURL::reviewText(): the host and
    // port it connects to, secrets left out), joined by ", ": what the user confirms.
    QString remoteURL;
    // What the run is fixed to, as decided here (see runArguments()): the reviewed remote's name,
    // the URLs git talks to, the branch pushed (or, for a pull, the upstream branch merged), and
    // the settings every run of this plan gets on top of the repository's own.
    QString remoteName;
    QStringList urls;
    bool remoteConfigured = false;
    QString branch;
    QList<std::pair<QString, QString>> pinned;
    // The reviewed remote's partial-clone settings, by name ("promisor", "partialclonefilter").
    QList<std::pair<QString, QString>> remoteSettings;
    // Each reviewed URL that names a folder on this machine, and that folder as the check found it
    // (physical path, device and inode): a run that fails after it changed says so.
    struct LocalFolder {
        QString url;
        QString folder;
        quint64 device = 0;
        quint64 inode = 0;
    };
    QList<LocalFolder> localFolders;
    // The work tree where core.worktree moves it away from the repository's folder (physical), else
    // empty: the review names it, as a pull writes there.
    QString movedWorkTree;
    // For a linked worktree, its main repository's folder (physical), else empty: the action
    // shares that repository's branches and remote-tracking refs, and the review names it.
    QString sharedWith;
    // The work tree's, the git folder's and the common folder's device and inode ("device:inode"),
    // as git is given them: what the user confirmed is these folders, not whatever their paths lead
    // to later. For a repository that keeps no common folder elsewhere, the common folder is the
    // git folder.
    QString workTreeIdentity;
    QString gitDirIdentity;
    QString commonDirIdentity;
    // For a push: the commit the branch names now (full object name), which is what is pushed and
    // what the review names, and how many commits it holds that no remote-tracking ref of the
    // reviewed remote does.
    QString tip;
    qint64 commitsToPush = 0;
};

// The first setting of the repository's own configuration (its local and worktree files, includes
// among them) that a confirmed network action neither honours as written nor overrides from the
// command line, or none. Decided by the few keys such an action honours: any other key of the
// sections that say where git connects, how it checks the server, what it sends or what it
// changes here (http, remote, url, credential, protocol, transfer, fetch, push, pack, submodule,
// filter, ssh, and the git proxy) is refused, keys nobody listed included.
std::optional<QString> unhonouredNetworkKey(const QList<AgentGit::ConfigEntry>& entries);

// The argument vector a plan runs with, after fixedOptions(): every value the plan decided is on
// git's command line, so nothing the repository's configuration says when git reads it again can
// widen the action. A push sends the reviewed tip to refs/heads/<branch> and never forces; a fetch
// updates and prunes the reviewed remote's tracking refs only; a pull fast-forwards the checked-out
// branch only. The remote is one defined on the command line alone (`remote`), holding the
// reviewed URLs; `path` is the repository's folder as git is given it.
QStringList runArguments(const SafeGitPlan& plan, const QString& remote, const QString& path);

// Everything that needs no confirmation, in `repoPath` (a leading "~" expanded): the ".git" check,
// the screens, and where git would go. The repository's git folder and work tree, and the folder of
// a remote reached through the local transport, must lie inside `repoPath` or one of
// `allowedRoots` (a linked worktree's git folder lives elsewhere); otherwise the refusal is
// "not_in_allowed_root". A repository whose configuration names a program that cannot be made
// harmless, or holds a setting no confirmed action honours (unhonouredNetworkKey()), is refused
// with "dangerous_blocked", the key named at the end of the hint; so is one whose folders are not
// its own (AgentGitOwnFolders), the link that leads out named. One that git refuses for its owner
// is refused before filing with git's words. A remote URL is refused before filing where the
// review could not name where git goes (see GitRemoteURL.h): hidden characters, a host mixing
// writing systems, a remote helper, a URL git cannot reach; so is a push of the current branch
// whose name, as HEAD gives it, breaks the branch-name rule. So is what git can never act on: a
// configuration git cannot read (an include cycle, an included FIFO), a bare repository, a HEAD that
// names no branch, a remote path git blocks as an option, a push from a detached HEAD without a
// branch, and a push to a local repository that checks pushes out into its work tree.
SafeGitPlan plan(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots);

// Runs a plan that has no refusal, with a time-out of 120 s, through runArguments(). A set-upstream
// push then records the reviewed remote as the branch's upstream; when that cannot be written the
// answer says that the push went through and names the repository's configuration file. git's
// words name the repository's folders by their paths, never by the descriptors git was given.
SafeGitOutcome run(const SafeGitPlan& plan);

// `text` (git's words) with each folder git was given as /proc/self/fd/N named by its path, as
// the check found it.
QString withFolderPaths(const QString& text, const AgentGit::Prepared& prepared);

// plan() and run() in one.
SafeGitOutcome execute(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots);

} // namespace SafeGitRunner
