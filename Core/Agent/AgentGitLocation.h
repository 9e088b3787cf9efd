#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Where git would find a repository's files, worked out here from the files themselves. A path
// inside the allowed roots is not enough: a ".git" file ("gitdir: /elsewhere/.git"), a ".git" link,
// a linked worktree's "commondir" or core.worktree can each take git to a repository or a folder
// outside them. The agent's git commands are given the folders found here (GIT_DIR and
// GIT_WORK_TREE), so git looks nowhere else, and the folders are checked before anything runs.
namespace AgentGitLocation {

struct Location {
    QString gitDir;    // physical path
    QString commonDir; // physical path: the git folder itself, or a linked worktree's main one
    // Physical path; empty when git would find no work tree (a bare repository, or a path inside
    // the git folder itself).
    QString workTree;
    QString gitFile; // the ".git" file or link that named gitDir; empty when ".git" is the folder
};

enum class Outcome { found, notARepository, outside };

struct Found {
    Outcome outcome = Outcome::notARepository;
    Location location;
};

// The roots in their physical form, the ones that cannot be resolved left out.
QStringList physicalRoots(const QStringList& roots);

// Whether the physical path `path` is one of `physicalRoots` or lies below one.
bool isInside(const QString& path, const QStringList& physicalRoots);

// Walks up from `path` as git's own discovery does (".git" folder, file or link first, then the
// folder itself as a bare repository), never above the roots, and checks that the git folder, its
// common folder and the work tree lie inside `roots`. core.worktree is not read here (see
// configIsPlain()).
Found locate(const QString& path, const QStringList& roots);

// Whether everything of the repository that git reads by following a name stays inside
// `physicalRoots`: the entries of its git folders (any of them may be a link leading elsewhere) and
// every object folder named by objects/info/alternates, through their own alternates too. An
// alternates file that cannot be read at once, or nests deeper than git follows, counts as outside.
bool storageInside(const Location& location, const QStringList& physicalRoots);

// Whether the repository's own configuration files (its config, config.worktree) can hold nothing
// that reading the configuration through git would act on: no setting that names a program, no
// include, no core.worktree and no core.bare other than false. A file that cannot be read at once
// (a FIFO, a large or unreadable file) counts as not plain. The test is on words, so it may answer
// false for a plain file, never true for one that holds such a setting.
bool configIsPlain(const Location& location);

// git's test of a git folder (a HEAD naming a reference or an object, and the objects and refs
// folders of its common folder): the physical common folder, none when `dir` is no git folder.
std::optional<QString> commonDirOf(const QString& dir);

// The git folder that the physical path `path` is or lies in (git's test, or a folder named
// ".git"), nearest first; none when it lies in none.
std::optional<QString> enclosingGitFolder(const QString& path);

// The physical git folder that the ".git" entry of `folder` leads to (a folder, a link, or a file
// naming one); none when the folder has no ".git" entry or git would take none from it.
std::optional<QString> gitFolderNamedIn(const QString& folder);

// The text of a small regular file (at most 4 KiB) with its line end dropped; none when it is
// missing, larger, or no regular file.
std::optional<QByteArray> smallFileLine(const QString& path);

// The most a repository's own configuration file may hold for agent git to read it: git and the
// checks read such a file whole, so a larger one is refused by its size before anything reads it.
inline constexpr qint64 configSizeLimit = 1024 * 1024;

// The first of the repository's own configuration files (its config, config.worktree) that is
// larger than configSizeLimit, as a path in `location`, and its size; none when no file is.
std::optional<std::pair<QString, qint64>> oversizedConfig(const Location& location);

// Whether git's own ownership check would pass without consulting safe.directory: the work tree,
// the ".git" file and the git folder are all owned by the effective user.
bool ownedByUs(const Location& location);

// The branch HEAD names ("main" for "ref: refs/heads/main"); empty when detached or unreadable.
QString currentBranch(const Location& location);

// What "git remote get-url origin" would print (without its line feed) for the repository at
// `location`, read from its configuration file when that file is certain to hold the whole answer:
// written in git's plain form, with no include, no URL rewriting and no remote settings in the
// user's or the system's configuration. The empty text when the repository has no origin (git
// would fail); none when the files cannot settle it: git is then asked.
std::optional<QString> plainOriginURL(const Location& location);

} // namespace AgentGitLocation
