#pragma once

#include "AgentGitLocation.h"
#include "AgentGitOwnFolders.h"
#include "Util/Shell.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// Every git command run on behalf of an agent goes through here. The repository may not be the
// user's own work (an unpacked archive keeps its .git/config), and an agent chooses when git runs
// in it, so git must never start a program that the repository's own configuration names, nor
// wander into another repository, nor prompt, nor hand the application's tokens to anything:
// - core.fsmonitor=false and core.hooksPath=/dev/null: no fsmonitor program and no hook of any kind
//   (pre-push, post-merge, reference-transaction...); passed on to every git that git starts;
// - --no-optional-locks: a read never rewrites the index under the user's own git;
// - protocol.ext.allow=never: an "ext::" URL is a command line;
// - submodules are not recursed into: their configuration is a repository's configuration we have
//   not looked at;
// - every other setting of the repository's own configuration that names a program (ssh command,
//   askpass, credential helpers, clean/smudge filters, diff drivers, gpg programs, the alternate
//   refs command, the cookie file) is replaced by the user's own setting of it, or by a value that
//   runs or reads nothing;
//   the upload-pack and receive-pack programs and the git proxy cannot be replaced that way (git
//   takes the first value it reads, and the repository's comes before ours), so a repository that
//   names one of those is refused;
// - a command that needs no network gets no transport at all (GIT_ALLOW_PROTOCOL empty, which,
//   unlike protocol.allow, no protocol.<name>.allow of the repository can lift): a missing object
//   of a partial clone is not fetched behind the agent's back; one that does gets https, ssh and
//   git only, and the file transport where every local remote lies inside the roots, so no remote
//   helper (remote.<name>.vcs, "<helper>::" URLs) can start;
// - the repository's folders are found here, checked against the allowed roots (see
//   AgentGitLocation.h), opened once and given to git as /proc/self/fd/N (GIT_DIR, GIT_COMMON_DIR,
//   GIT_WORK_TREE and the working folder): a rename inside a root after the check cannot point git
//   at another repository;
// - a command that reaches a remote reads the repository's configuration as the check read it, not
//   the file as it may have been rewritten since (ConfigSnapshot.h);
// - the repository is refused when what git reads through it lies outside the roots: objects of an
//   alternate, a link inside its git folder, a configuration file it includes;
// - GIT_TERMINAL_PROMPT=0, GIT_CEILING_DIRECTORIES above the allowed root, the other variables that
//   point git at another repository, index or configuration dropped, and the GitHub tokens of the
//   application's environment not passed on. The user's credential helpers stay, so a push still
//   authenticates as the user has set up;
// - under all of these, where the kernel offers it, a file-system boundary that names no route: git
//   and everything it starts read nothing outside the roots and the system's and user's own setup,
//   write nothing outside the repository, and start nothing but git's, ssh's and the user's helpers'
//   programs; a command that needs no network writes nothing, starts git's own programs only and
//   opens no connection (AgentGitBoundary.h). The checks above stay: they refuse before anything
//   is filed;
// - git and what it starts end with the application, however it ends.
namespace AgentGit {

class ConfigSnapshot;

inline const QString executable = QStringLiteral("/usr/bin/git");

// Whether the command may reach a remote: fetch, pull and push do, everything else does not.
enum class Reach { local, network };

// One line of `git config --list --show-scope`: scope ("system", "global", "local", "worktree",
// "command"), the key as git prints it (section and name lower case, subsection as written) and the
// value (none for a key written without "=").
struct ConfigEntry {
    QString scope;
    QString key;
    std::optional<QString> value;
    QString origin; // with --show-origin: "file:<path>", "command line:" and the like
    // Whether the key and value read back byte for byte: false where git's output was not UTF-8
    // (or held the stand-in character that decoding puts in its place).
    bool exact = true;
};

// Settings to pass in the command scope, and the first repository setting that cannot be made
// harmless (the command must then not run).
struct Neutralization {
    QList<std::pair<QString, QString>> config;
    std::optional<QString> refusedKey;
};

// Whether agent git runs under the kernel's file-system boundary (AgentGitBoundary.h) as well as the
// checks, and the kernel's Landlock ABI version; without it the checks stand alone.
struct KernelBoundary {
    bool available = false;
    int abi = 0;
};
KernelBoundary kernelBoundary();

// The options placed before the rest of every agent git command line.
QStringList fixedOptions(Reach reach);

// The environment changes of every agent git command. `allowedRoot` is the folder git may find
// the repository in or below, never above it.
ShellEnvironment environment(const QString& allowedRoot, Reach reach);

// The output of `git config --list --show-scope -z`, with `withOrigin` of `--show-origin` too.
QList<ConfigEntry> parseConfigList(const QByteArray& output, bool withOrigin = false);
// Whether an entry of that listing is the repository's own ("local" or "worktree").
bool isRepositoryScope(const QString& scope);
// Whether a key of that listing names a file to include ("include.path", "includeif.<cond>.path").
bool isIncludeKey(const QString& key);

// What replaces the programs named by the repository's own ("local" and "worktree") entries.
Neutralization neutralize(const QList<ConfigEntry>& entries);

// The folders of a repository, opened once (without following a link at the end) after their
// paths were checked. /proc/self/fd/N names the opened folder itself: what a path led to at the
// check is what git gets, whatever is renamed or linked on the way to it afterwards.
class PinnedFolders {
public:
    PinnedFolders() = default;
    ~PinnedFolders();
    PinnedFolders(const PinnedFolders&) = delete;
    PinnedFolders& operator=(const PinnedFolders&) = delete;

    enum class Pin { pinned, missing, moved };
    // Opens the physical folder `path` into `slot` (closing what was there), and checks that the
    // opened folder is still the one at `path`.
    Pin pin(int& slot, const QString& path);
    void unpin(int& slot);

    int workTree = -1;
    int gitDir = -1;
    int commonDir = -1; // only when it is not the git folder itself

    QList<int> descriptors() const;
    // The paths git is given.
    static QString path(int fd);
    // `location` with its folders as the paths git is given.
    AgentGitLocation::Location view(const AgentGitLocation::Location& location) const;
};

// A repository made ready for agent git commands: where git is to find it, and what every command
// in it is given on top of fixedOptions().
struct Prepared {
    AgentGitLocation::Location location; // physical paths, as checked
    std::shared_ptr<PinnedFolders> pinned;
    // git finds the repository itself from the pinned folder (its ownership check then applies).
    bool discover = false;
    Reach reach = Reach::local;
    QString cwd;
    QString allowedRoot;       // git looks for the repository no higher than this
    QStringList physicalRoots; // everything git may read lies in or below one of these
    QList<std::pair<QString, QString>> config;
    // GIT_ALLOW_PROTOCOL as the command gets it; none leaves the variable as the environment has it.
    std::optional<QString> allowedProtocols;
    // The folders of another local repository that the command writes to (a push's receiving end),
    // as its check opened them: the kernel's rules let git write in their git folders (never their
    // work tree) and are built from these, so a swap of its path after the check leaves git
    // nothing to write.
    QList<std::shared_ptr<PinnedFolders>> otherWritable;
    // For a command that reaches a remote: the repository's configuration as the check read it,
    // which git reads in place of the repository's file (ConfigSnapshot.h).
    std::shared_ptr<const ConfigSnapshot> snapshot;
    // For a command that reaches a remote: the repository's own folders as AgentGitOwnFolders
    // accepted them. The kernel's boundary lets git write in these and nowhere else of the
    // repository, so a Prepared without them writes nothing there.
    std::optional<AgentGitOwnFolders::Own> own;
    // Whether the command writes the work tree (a pull): a fetch and a push write the git folders
    // only, and the kernel's boundary lets them write nothing else of the repository.
    bool writesWorkTree = false;
};

enum class Verdict {
    ready,
    notARepository,
    outside,  // the git folder or the work tree lies outside the allowed roots
    refused,  // the configuration names a program that cannot be replaced
    failed,   // git could not read the configuration
    tooLarge, // a configuration file of the repository is over the size agent git reads (failure says which)
    notOwned, // git refuses the repository because another user owns it (failure holds git's words)
    // For a command that reaches a remote: the repository's folders are not its own by
    // AgentGitOwnFolders (ownFolders says which link leads out), or git could not say where they
    // are (ownFolders has no reason; failure holds git's words). `prepared` is kept as checked,
    // without `own`.
    notOwnFolders,
};

struct Preparation {
    Verdict verdict = Verdict::notARepository;
    Prepared prepared;
    std::optional<QString> refusedKey;
    ShellResult failure;        // what git answered when the configuration could not be read
    QList<ConfigEntry> entries; // the configuration, when it was read (always for a network command)
    // For a network command, once its folders were judged.
    AgentGitOwnFolders::Judgement ownFolders;
};

// Finds the repository at or above `path` within `roots` and makes it ready: its folders are
// checked against the roots, and its configuration is read through git only when its files could
// hold something the hardening acts on. Commands that reach a remote also get the local transport
// made safe (see localTransport()).
Preparation prepare(const QString& path, const QStringList& roots, Reach reach, double timeoutSeconds);

// One git process: fixedOptions(), then `args`, in the prepared repository. With `stdoutLimit`, git
// is ended once it has printed more than that many bytes (ShellResult::outputCut);
// `outputFieldLimit` cuts each field of its output as it is read (ShellEnvironment::outputFieldLimit).
ShellResult run(const Prepared& prepared, const QStringList& args, double timeoutSeconds, qsizetype stdoutLimit = -1,
                qsizetype outputFieldLimit = 0);

// The most the listing of a repository's configuration may print: every file git reads for it,
// whatever it includes and however (include.path, includeIf, includes inside includes), each
// entry with its scope and origin. A file at configSizeLimit lists to well under it; past it the
// repository is refused, so that no included file costs the application more than this.
inline constexpr qsizetype configListingLimit = 4 * AgentGitLocation::configSizeLimit;

// The command-scope settings and the protocol list with which a command that reaches a remote
// never starts a program of another repository on this machine. A remote reached through the local
// transport ("file://" or a path) runs git's receive-pack or upload-pack in that repository, with
// none of our settings (git drops them before it starts the other end): its hooks would run. Local
// remotes therefore get our upload-pack and receive-pack with hooks switched off, and when git
// could use a local path for which we have set nothing, the file transport is switched off.
struct LocalTransport {
    QList<std::pair<QString, QString>> config;
    bool fileAllowed = false;
};
LocalTransport localTransport(const QList<ConfigEntry>& entries, const QString& currentBranch);

// Whether git would reach `url` through the local transport.
bool isLocalURL(const QString& url);

// The remote a network command in the prepared repository talks to, and the URLs git uses for it
// (insteadOf rewriting applied). `name` empty stands for git's default: the current branch's
// remote, else "origin". A name that is no configured remote is itself the URL, as for git, and
// leaves `resolved` false; so does a repository git cannot read, whose failure is then kept.
struct RemoteTarget {
    QString name;
    QStringList urls;
    bool resolved = false;
    QString namedBy;                    // the key that named the remote ("branch.<b>.remote"), empty for the default
    std::optional<ShellResult> failure; // git could not read the repository at all
};
RemoteTarget remoteTarget(const Preparation& preparation, const QString& name, bool push, double timeoutSeconds);

// Whether every URL of `urls` that git reaches through the local transport names a repository
// inside the prepared repository's roots, whose own objects lie inside them too, and whose own
// configuration passes the same checks as the prepared one's (git at that end runs with that
// configuration). The programs it names are replaced for the git at that end too; for a push
// (`writes`) its folders become writable under the kernel's boundary.
// Each such repository passes the rule and the bounds the prepared one passed: its folders are its
// own by AgentGitOwnFolders (a bare repository's git folder is the folder the URL names), its
// configuration is within the size Tarnwick reads and git reads it, and git takes it as the
// user's; otherwise `refusal` says which and why, before anything is filed.
struct LocalRemotes {
    bool inside = true;
    std::optional<QString> refusedKey; // the other repository names a program that cannot be replaced
    QString refusalCode;               // "dangerous_blocked" or "error"; empty when nothing is refused
    QString refusal;
    // For a push: the work tree of a receiving repository that checks a pushed branch out into it
    // (receive.denyCurrentBranch=updateInstead in a repository that is not bare). Every other
    // receiving end is told to leave its work tree alone, whatever its configuration says by then.
    std::optional<QString> updatesWorkTree;
};
LocalRemotes checkLocalRemotes(const QStringList& urls, Prepared& prepared, bool writes, double timeoutSeconds);

// What ran (or why nothing did).
struct Run {
    ShellResult result;
    // Set when the repository's configuration names a program that cannot be replaced; nothing ran.
    std::optional<QString> refusedKey;
    // Set when the repository's folders lie outside the allowed root; nothing ran.
    bool outside = false;
};

// prepare() and run() in `repoPath` (also the working folder) with `allowedRoot` as the only root.
// A folder that holds no repository answers git's own exit status 128.
Run run(const QString& repoPath, const QStringList& args, Reach reach, const QString& allowedRoot,
        double timeoutSeconds);

} // namespace AgentGit
