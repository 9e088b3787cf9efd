#include "AgentGitOwnFolders.h"

#include "AgentGitLocation.h"
#include "AllowedRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

namespace {

using AgentGitOwnFolders::Judgement;
using AgentGitOwnFolders::Layout;
using AgentGitOwnFolders::Own;
using AgentGitOwnFolders::Resolved;

QString folderAbove(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool ownEntryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A path named in a file of a git folder, as git reads it: relative to that folder, the last step
// not followed (a ".git" file is named, not what it leads to). Empty when it cannot be resolved.
QString pathNamedIn(const QString& gitDir, const QByteArray& text)
{
    const QString named = QFile::decodeName(text);
    if (named.isEmpty())
        return {};
    const QString clean =
        QDir::cleanPath(named.startsWith(QLatin1Char('/')) ? named : gitDir + QLatin1Char('/') + named);
    const QString parent = AllowedRoots::canonical(folderAbove(clean));
    if (parent.isEmpty())
        return clean;
    return (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + clean.section(QLatin1Char('/'), -1);
}

Judgement acceptedAs(Layout layout, const Resolved& git, const QString& sharedWith = QString())
{
    Judgement j;
    j.own = Own{layout, git.gitDir, git.commonDir, git.workTree, sharedWith};
    return j;
}

Judgement refusedFor(const QString& reason, bool intoAnother)
{
    Judgement j;
    j.reason = reason;
    j.intoAnother = intoAnother;
    return j;
}

// One entry of a folder listing, links not followed: its type is the listing's, or lstat's where
// the listing gives none (DT_DIR, DT_LNK, DT_REG or another).
struct ListedEntry {
    QByteArray name;
    QString path;
    unsigned char type;
};

// Hands `take` each entry of `dir` but "." and "..", until it answers a refusal; a folder that
// cannot be listed has none.
template <class Take> std::optional<Judgement> eachEntry(const QString& dir, Take take)
{
    DIR* stream = ::opendir(QFile::encodeName(dir).constData());
    if (!stream)
        return std::nullopt;
    std::optional<Judgement> found;
    while (!found) {
        const dirent* entry = ::readdir(stream);
        if (!entry)
            break;
        ListedEntry listed{QByteArray(entry->d_name), QString(), entry->d_type};
        if (listed.name == "." || listed.name == "..")
            continue;
        listed.path = dir + QLatin1Char('/') + QFile::decodeName(listed.name);
        if (listed.type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(QFile::encodeName(listed.path).constData(), &st) == 0)
                listed.type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        found = take(listed);
    }
    ::closedir(stream);
    return found;
}

// A work tree that core.worktree moves away from the repository's folder: accepted where it holds
// no other repository and lies in none, since a pull writes anywhere below it.
Judgement judgeMovedWorkTree(const Resolved& git)
{
    const QString& workTree = git.workTree;
    const QString setting = QStringLiteral("core.worktree sets the work tree to ") + workTree;
    const auto isOwn = [&](const QString& at) { return AgentGitLocation::gitFolderNamedIn(at) == git.gitDir; };
    if (const std::optional<QString> inside = AgentGitLocation::enclosingGitFolder(workTree))
        return refusedFor(setting + QStringLiteral(", inside the git folder ") + *inside, *inside != git.gitDir);
    if (ownEntryExists(workTree + QStringLiteral("/.git")) && !isOwn(workTree))
        return refusedFor(
            setting + QStringLiteral(", the folder of another repository (") +
                AgentGitLocation::gitFolderNamedIn(workTree).value_or(workTree + QStringLiteral("/.git")) +
                QLatin1Char(')'),
            true);
    // Every folder up to the root: a ".git" naming this repository on the way proves nothing of the
    // folders above it (anyone who can write there can make one), and a pull writes below them all.
    for (QString above = folderAbove(workTree);; above = folderAbove(above)) {
        if (ownEntryExists(above + QStringLiteral("/.git")) && !isOwn(above))
            return refusedFor(setting + QStringLiteral(", inside the work tree of another repository (") + above +
                                  QLatin1Char(')'),
                              true);
        if (above == QLatin1String("/"))
            break;
    }
    // Below it: every folder, links not followed, ".git" entries not entered.
    QStringList queue{workTree};
    for (qsizetype next = 0; next < queue.size(); ++next) {
        if (next >= AgentGitOwnFolders::movedWorkTreeFolderLimit)
            return refusedFor(setting + QStringLiteral(", which holds more than ") +
                                  QString::number(AgentGitOwnFolders::movedWorkTreeFolderLimit) +
                                  QStringLiteral(" folders to look through for other repositories"),
                              false);
        const QString dir = queue.at(next);
        const auto found = eachEntry(dir, [&](const ListedEntry& entry) -> std::optional<Judgement> {
            if (entry.name == ".git") {
                if (dir != workTree && !isOwn(dir))
                    return refusedFor(setting + QStringLiteral(", which holds another repository's folder ") + dir,
                                      true);
                return std::nullopt;
            }
            if (entry.type != DT_DIR || entry.path == git.gitDir)
                return std::nullopt;
            if (AgentGitLocation::commonDirOf(entry.path))
                return refusedFor(
                    setting + QStringLiteral(", which holds another repository's git folder ") + entry.path, true);
            queue.append(entry.path);
            return std::nullopt;
        });
        if (found)
            return *found;
    }
    return acceptedAs(Layout::movedWorkTree, git);
}

// The first link inside the parts of the git folder `gitDir` that a confirmed action writes, as a
// refusal; none when there is none. git writes through a link there (a ref, its log, FETCH_HEAD, an
// object folder) wherever it leads, and the kernel's grant cannot tell such a write from one in the
// folder itself where the link leads into another folder the action may write (a pull's work tree).
// Not looked into: hooks (never run, never written) and the git folders of linked worktrees and
// submodules kept in a common folder, each judged as a repository of its own.
std::optional<Judgement> linkInWrittenParts(const QString& gitDir, const Resolved& git)
{
    QStringList queue{gitDir};
    qsizetype entries = 0;
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const QString dir = queue.at(next);
        const bool top = dir == gitDir;
        const auto found = eachEntry(dir, [&](const ListedEntry& entry) -> std::optional<Judgement> {
            if (top && entry.name == "hooks")
                return std::nullopt;
            if (++entries > AgentGitOwnFolders::gitFolderEntryLimit)
                return refusedFor(QStringLiteral("its git folder ") + gitDir + QStringLiteral(" holds more than ") +
                                      QString::number(AgentGitOwnFolders::gitFolderEntryLimit) +
                                      QStringLiteral(" entries to look through for links (git gc packs loose objects)"),
                                  false);
            if (entry.type == DT_LNK) {
                const QString target = QFileInfo(entry.path).symLinkTarget();
                const QString resolved = AllowedRoots::canonical(target);
                const std::optional<QString> into =
                    AgentGitLocation::enclosingGitFolder(resolved.isEmpty() ? folderAbove(target) : resolved);
                return refusedFor(QStringLiteral("its git folder holds a link, ") + entry.path +
                                      QStringLiteral(", to ") + target +
                                      QStringLiteral(", and git writes through links there"),
                                  into && *into != git.gitDir && *into != git.commonDir);
            }
            if (entry.type == DT_DIR && !(top && (entry.name == "worktrees" || entry.name == "modules")))
                queue.append(entry.path);
            return std::nullopt;
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

// A bare repository (a local remote): its git folder is the folder the remote names, with no
// common folder elsewhere.
Judgement judgeBare(const QString& folder, const Resolved& git)
{
    if (git.gitDir != folder)
        return refusedFor(QStringLiteral("git takes ") + git.gitDir + QStringLiteral(" as the git folder of ") + folder,
                          true);
    if (git.commonDir != git.gitDir)
        return refusedFor(
            QStringLiteral("its commondir (") + folder + QStringLiteral("/commondir) names ") + git.commonDir, true);
    return acceptedAs(Layout::bare, git);
}

Judgement judgeLayout(const QString& folder, const Resolved& git);

} // namespace

namespace AgentGitOwnFolders {

QStringList revParseArguments(bool bare)
{
    QStringList args{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                     QStringLiteral("--absolute-git-dir"), QStringLiteral("--git-common-dir")};
    if (!bare)
        args.append(QStringLiteral("--show-toplevel"));
    return args;
}

std::optional<Resolved> parseRevParse(const QString& output, bool bare)
{
    const qsizetype count = bare ? 2 : 3;
    QStringList lines = output.split(QLatin1Char('\n'));
    if (lines.size() == count + 1 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != count)
        return std::nullopt;
    Resolved git;
    for (auto [line, into] : {std::pair{0, &git.gitDir}, std::pair{1, &git.commonDir}, std::pair{2, &git.workTree}}) {
        if (line >= count)
            break;
        if (!lines[line].startsWith(QLatin1Char('/')))
            return std::nullopt;
        *into = AllowedRoots::canonical(lines[line]);
        if (into->isEmpty())
            return std::nullopt;
    }
    return git;
}

QStringList Own::folders() const
{
    QStringList all = gitFolders();
    if (!workTree.isEmpty())
        all.prepend(workTree);
    return all;
}

QStringList Own::gitFolders() const
{
    QStringList all{gitDir};
    if (commonDir != gitDir)
        all.append(commonDir);
    return all;
}

QString Judgement::hint() const
{
    return (intoAnother ? QStringLiteral("refusing a confirmed git action that would write into another repository: ")
                        : QStringLiteral("refusing a confirmed git action outside the repository's own folders: ")) +
           reason;
}

Judgement judge(const QString& folder, const Resolved& git)
{
    Judgement judged = judgeLayout(folder, git);
    if (!judged.own)
        return judged;
    for (const QString& written : judged.own->gitFolders())
        if (std::optional<Judgement> link = linkInWrittenParts(written, git))
            return *link;
    return judged;
}

} // namespace AgentGitOwnFolders

namespace {

Judgement judgeLayout(const QString& folder, const Resolved& git)
{
    if (git.workTree.isEmpty())
        return judgeBare(folder, git);
    const QString dotGit = folder + QStringLiteral("/.git");
    struct stat st {};
    if (::lstat(QFile::encodeName(dotGit).constData(), &st) != 0)
        return refusedFor(QStringLiteral("git takes ") + git.gitDir + QStringLiteral(" as the git folder of ") +
                              folder + QStringLiteral(", which has no .git"),
                          false);
    if (S_ISDIR(st.st_mode)) {
        if (git.gitDir != dotGit)
            return refusedFor(QStringLiteral("git takes ") + git.gitDir + QStringLiteral(" as the git folder of ") +
                                  folder + QStringLiteral(", not its .git folder"),
                              false);
        if (git.commonDir != git.gitDir)
            return refusedFor(QStringLiteral("its commondir (") + dotGit + QStringLiteral("/commondir) names ") +
                                  git.commonDir,
                              true);
        return git.workTree == folder ? acceptedAs(Layout::plain, git) : judgeMovedWorkTree(git);
    }

    // A ".git" file (or link) names the git folder: it is the repository's own only where the
    // folder it names says the same of this one.
    const QString names = QStringLiteral("the .git file (") + dotGit + QStringLiteral(") names ");
    const QString& gitDir = git.gitDir;
    const QString worktrees = folderAbove(gitDir);
    if (worktrees.endsWith(QLatin1String("/worktrees")) && folderAbove(worktrees).endsWith(QLatin1String("/.git"))) {
        const QString mainGit = folderAbove(worktrees);
        const std::optional<QByteArray> line = AgentGitLocation::smallFileLine(gitDir + QStringLiteral("/gitdir"));
        const QString back = line ? pathNamedIn(gitDir, *line) : QString();
        if (back != dotGit)
            return refusedFor(names + gitDir + QStringLiteral(", whose gitdir file names ") +
                                  (back.isEmpty() ? QStringLiteral("no work tree") : back),
                              true);
        if (git.commonDir != mainGit)
            return refusedFor(names + gitDir + QStringLiteral(", whose commondir names ") + git.commonDir, true);
        if (AgentGitLocation::commonDirOf(mainGit) != mainGit)
            return refusedFor(names + gitDir + QStringLiteral(", whose main git folder ") + mainGit +
                                  QStringLiteral(" has a commondir of its own"),
                              true);
        if (git.workTree != folder)
            return refusedFor(
                names + gitDir + QStringLiteral(", whose configuration sets the work tree to ") + git.workTree, true);
        return acceptedAs(Layout::linkedWorktree, git, folderAbove(mainGit));
    }

    if (gitDir.contains(QLatin1String("/modules/"))) {
        // The superproject is the nearest repository above: its git folder holds this module's.
        for (QString above = folderAbove(folder);; above = folderAbove(above)) {
            if (ownEntryExists(above + QStringLiteral("/.git"))) {
                const std::optional<QString> superGit = AgentGitLocation::gitFolderNamedIn(above);
                const QString at = folder.mid(above == QLatin1String("/") ? 1 : above.size() + 1);
                if (superGit && gitDir == *superGit + QStringLiteral("/modules/") + at) {
                    if (git.commonDir != gitDir)
                        return refusedFor(names + gitDir + QStringLiteral(", whose commondir names ") + git.commonDir,
                                          true);
                    if (git.workTree != folder)
                        return refusedFor(names + gitDir +
                                              QStringLiteral(", whose core.worktree sets the work tree to ") +
                                              git.workTree,
                                          true);
                    return acceptedAs(Layout::submodule, git);
                }
                break;
            }
            if (above == QLatin1String("/"))
                break;
        }
    }

    if (git.commonDir != gitDir)
        return refusedFor(names + gitDir + QStringLiteral(", whose commondir names ") + git.commonDir, true);
    if (gitDir.endsWith(QLatin1String("/.git")))
        return refusedFor(names + QStringLiteral("another repository's git folder: ") + gitDir, true);
    if (AgentGitLocation::enclosingGitFolder(folderAbove(gitDir)))
        return refusedFor(names + QStringLiteral("a folder inside another repository's git folder: ") + gitDir, true);
    return refusedFor(names + gitDir +
                          QStringLiteral(", which is neither its own .git folder nor a linked worktree's or a "
                                         "submodule's git folder"),
                      false);
}

} // namespace
