#include "AgentGitBoundary.h"

#include "ConfigSnapshot.h"
#include "Git/GitBoundary.h"
#include "Util/Log.h"
#include "Util/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// What the child reads of the system: programs, libraries, locales, certificates, the system's
// git and ssh configuration.
const QStringList boundarySystemFolders{
    QStringLiteral("/usr"),   QStringLiteral("/etc"), QStringLiteral("/lib"),  QStringLiteral("/lib32"),
    QStringLiteral("/lib64"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
};

using GitBoundary::programLoaders;
using GitBoundary::startableFile;
using GitBoundary::startableOnPath;

// The part of the rules that follows from the user's own setup: the programs git may start for
// them and the files their configuration names. Worked out once, again when one of their
// configuration files changes.
struct UserSetup {
    QStringList programs;
    QStringList readable;
    // Whether the configuration includes a file on a condition (includeIf): what it names may then
    // differ from one repository to the next.
    bool conditional = false;
};

QByteArray setupSignature(const QStringList& files)
{
    QByteArray text;
    for (const QString& file : files) {
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) == 0)
            text += QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ':' +
                    QByteArray::number(static_cast<qlonglong>(info.st_size)) + ':' +
                    QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.' +
                    QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec));
        text += ';';
    }
    return text + qgetenv("PATH") + ';' + qgetenv("GIT_SSH") + ';' + qgetenv("GIT_SSH_COMMAND") + ';' +
           qgetenv("GIT_EXEC_PATH");
}

using GitBoundary::gitExecPath;

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? PathHelpers::homeDir() + QStringLiteral("/.config") : xdg;
}

QStringList userSetupFiles()
{
    const QString home = PathHelpers::homeDir();
    QStringList files{QStringLiteral("/etc/gitconfig"), configHome() + QStringLiteral("/git"),
                      home + QStringLiteral("/.gitconfig"), home + QStringLiteral("/.ssh")};
    for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"})
        if (const QString file = qEnvironmentVariable(name); !file.isEmpty())
            files.append(file);
    return files;
}

// What a credential helper of the user's own configuration reads, so that it still finds the
// user's credentials under the boundary (read, never written): git's store keeps them in
// ~/.git-credentials, in git's own configuration folder (readable already) or in the file its
// "--file" names; another helper program keeps its own configuration in a folder of the user's
// configuration home named after it ("gh" in ~/.config/gh, "git-credential-x" in ~/.config/x too).
QStringList helperReads(const QString& command, const QString& program)
{
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = QFileInfo(words.value(0)).fileName();
    QStringList reads;
    if (name == QLatin1String("store") || name == QLatin1String("git-credential-store") ||
        (name == QLatin1String("git") && words.value(1) == QLatin1String("credential-store"))) {
        reads.append(PathHelpers::homeDir() + QStringLiteral("/.git-credentials"));
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (words[i] == QLatin1String("--file") && i + 1 < words.size())
                reads.append(PathHelpers::expandTilde(words[i + 1]));
            else if (words[i].startsWith(QLatin1String("--file=")))
                reads.append(PathHelpers::expandTilde(words[i].mid(7)));
        }
        return reads;
    }
    if (program.isEmpty() || program.startsWith(gitExecPath() + QLatin1Char('/')))
        return reads;
    for (const QString& own : {QFileInfo(program).fileName(), name}) {
        if (own.isEmpty() || own.startsWith(QLatin1Char('.')))
            continue;
        reads.append(configHome() + QLatin1Char('/') + own);
        if (own.startsWith(QLatin1String("git-credential-")) && own.size() > 15)
            reads.append(configHome() + QLatin1Char('/') + own.mid(15));
    }
    reads.removeDuplicates();
    return reads;
}

// A folder of a git common folder's shape (objects, refs) that holds no configuration: given as
// GIT_COMMON_DIR, git takes the repository for one and reads no file of the repository's own
// configuration. Made once for the process; empty when it cannot be made.
QString commonFolderWithoutConfiguration()
{
    static const QString folder = [] {
        static QTemporaryDir dir;
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("objects")) ||
            !QDir(dir.path()).mkpath(QStringLiteral("refs")))
            return QString();
        return dir.path();
    }();
    return folder;
}

// The user's and the system's configuration as git reads it for the repository whose git folder
// is open as `gitDirFd`: conditional includes ("gitdir:", "onbranch:") resolve as they do for git
// in that repository, while the repository's own files are left unread. With no repository
// (-1), or when no such folder can be made, conditions on a repository match nothing.
ShellResult listUserConfiguration(int gitDirFd)
{
    ShellEnvironment env = AgentGit::environment(QString(), AgentGit::Reach::local);
    const QString common = commonFolderWithoutConfiguration();
    if (gitDirFd >= 0 && !common.isEmpty()) {
        env.inheritedFds.append(gitDirFd);
        env.set.append({QStringLiteral("GIT_DIR"), AgentGit::PinnedFolders::path(gitDirFd)});
        env.set.append({QStringLiteral("GIT_COMMON_DIR"), common});
    } else {
        env.set.append({QStringLiteral("GIT_DIR"), QStringLiteral("/nonexistent")});
    }
    return Shell::run(AgentGit::executable,
                      {QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-scope"),
                       QStringLiteral("--show-origin"), QStringLiteral("--includes"), QStringLiteral("-z")},
                      env, QStringLiteral("/"), std::nullopt, 15);
}

UserSetup readUserSetup(const QStringList& configFiles, int gitDirFd, bool& listed)
{
    UserSetup setup;
    setup.readable = configFiles;
    const auto addProgram = [&](const QString& program) {
        if (program.isEmpty() || setup.programs.contains(program))
            return;
        setup.programs.append(program);
        for (const QString& loader : programLoaders(program))
            if (!loader.isEmpty() && !setup.programs.contains(loader))
                setup.programs.append(loader);
    };
    addProgram(startableFile(AgentGit::executable));
    addProgram(startableFile(QStringLiteral("/bin/sh")));
    addProgram(startableOnPath(QStringLiteral("ssh")));
    if (const QString ssh = qEnvironmentVariable("GIT_SSH"); !ssh.isEmpty())
        addProgram(startableOnPath(ssh));
    if (const QString ssh = qEnvironmentVariable("GIT_SSH_COMMAND"); !ssh.isEmpty())
        addProgram(startableOnPath(GitBoundary::firstWordOf(ssh)));

    // The user's and the system's configuration only: no file of the repository is read here.
    const ShellResult listing = listUserConfiguration(gitDirFd);
    listed = listing.exitCode == 0;
    if (!listed)
        return setup;
    for (const AgentGit::ConfigEntry& entry : AgentGit::parseConfigList(listing.stdoutText.toUtf8(), true)) {
        if (entry.scope != QLatin1String("system") && entry.scope != QLatin1String("global"))
            continue;
        if (entry.origin.startsWith(QLatin1String("file:")))
            setup.readable.append(entry.origin.mid(5));
        if (entry.key.startsWith(QLatin1String("includeif.")))
            setup.conditional = true;
        const QString value = entry.value.value_or(QString());
        const bool helper =
            entry.key.startsWith(QLatin1String("credential.")) && entry.key.endsWith(QLatin1String(".helper"));
        if (helper && !value.isEmpty()) {
            // "!command" runs through the shell; "/path" as it stands; "name" is git-credential-name.
            const QString command = value.startsWith(QLatin1Char('!')) ? value.mid(1) : value;
            const QString word = GitBoundary::firstWordOf(command);
            QString program;
            if (value.startsWith(QLatin1Char('!')) || word.contains(QLatin1Char('/')))
                program = startableOnPath(word);
            else {
                const QString own = startableFile(gitExecPath() + QStringLiteral("/git-credential-") + word);
                program = own.isEmpty() ? startableOnPath(QStringLiteral("git-credential-") + word) : own;
            }
            addProgram(program);
            setup.readable.append(helperReads(command, program));
        } else if (entry.key == QLatin1String("core.sshcommand") ||
                   (entry.key.startsWith(QLatin1String("alias.")) && value.startsWith(QLatin1Char('!')))) {
            // The user's ssh command, and the programs of their own shell aliases.
            addProgram(
                startableOnPath(GitBoundary::firstWordOf(value.startsWith(QLatin1Char('!')) ? value.mid(1) : value)));
        } else if (value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1String("~/"))) {
            // A file the user's own configuration names (an excludes file, a certificate, a key):
            // files only, so that no setting opens a whole folder.
            const QFileInfo named(PathHelpers::expandTilde(value));
            if (named.isFile())
                setup.readable.append(named.absoluteFilePath());
        }
    }
    return setup;
}

// The user's setup for the repository whose physical git folder is `gitDir` (open as
// `gitDirFd`; empty and -1 for none): conditional includes make it differ between repositories,
// and only then is it worked out for each one.
UserSetup userSetup(const QString& gitDir, int gitDirFd)
{
    static std::mutex mutex;
    static QHash<QString, std::pair<QByteArray, UserSetup>> known;
    // Enough for every repository a user works in at once; past it, worked out afresh.
    constexpr qsizetype kept = 256;
    const QStringList files = userSetupFiles();
    const QByteArray now = setupSignature(files);
    std::scoped_lock lock(mutex);
    const auto setupFor = [&](const QString& key, int fd) {
        const auto found = known.constFind(key);
        if (found != known.cend() && found->first == now)
            return found->second;
        if (known.size() >= kept)
            known.clear();
        bool listed = false;
        const UserSetup setup = readUserSetup(files, fd, listed);
        // Worked out again on the next call when git could not list the user's configuration.
        if (listed)
            known.insert(key, {now, setup});
        return setup;
    };
    const UserSetup anywhere = setupFor(QString(), -1);
    // Without a conditional include the setup is the same for every repository.
    if (!anywhere.conditional || gitDir.isEmpty() || gitDirFd < 0)
        return anywhere;
    return setupFor(gitDir, gitDirFd);
}

} // namespace

namespace AgentGit {

KernelBoundary kernelBoundary()
{
    const int abi = Landlock::abi();
    return {abi > 0, abi};
}

namespace {

// The rules every agent git gets, with `readable` folders and the open `writableFds` on top. A git
// that only reads (`onlyReads`) gets those descriptors to read, starts git's own programs only and
// opens no TCP connection; one that reaches a remote also starts ssh and the user's helpers.
std::unique_ptr<Landlock::Ruleset> boundaryWith(const QStringList& readable, const QList<int>& readableFds,
                                                const QList<int>& writableFds, bool onlyReads, QString& problem,
                                                const QString& gitDir = QString(), int gitDirFd = -1)
{
    const auto cannot = [&](const QString& why) -> std::unique_ptr<Landlock::Ruleset> {
        problem = why;
        qCWarning(Log::app).noquote() << "The file-system boundary for git cannot be built:" << why;
        return nullptr;
    };
    auto rules = std::make_unique<Landlock::Ruleset>(onlyReads ? Landlock::Ruleset::Network::none
                                                               : Landlock::Ruleset::Network::allowed);
    if (!rules->valid())
        return cannot(QStringLiteral("the kernel refused a new ruleset"));
    bool added = true;
    const auto allow = [&](const auto& where, unsigned access) { added = rules->allow(where, access) && added; };
    for (const QString& folder : boundarySystemFolders)
        allow(folder, Landlock::read);
    allow(QStringLiteral("/dev/null"), Landlock::read | Landlock::write);
    allow(QStringLiteral("/dev/urandom"), Landlock::read);
    // Often a link out of /etc (to /run): the rule is on the file it leads to, so a fetch can resolve names.
    allow(QStringLiteral("/etc/resolv.conf"), Landlock::read);
    QString gitsOwn;
    if (!GitBoundary::allowGitsOwnPrograms(*rules, gitsOwn))
        return cannot(gitsOwn);
    const UserSetup user = userSetup(gitDir, gitDirFd);
    if (!onlyReads)
        for (const QString& program : user.programs)
            allow(program, Landlock::read | Landlock::execute);
    for (const QString& file : user.readable)
        allow(file, Landlock::read);
    for (const QString& folder : readable)
        allow(folder, Landlock::read);
    for (const int fd : readableFds)
        allow(fd, Landlock::read);
    for (const int fd : writableFds)
        allow(fd, onlyReads ? Landlock::read : Landlock::read | Landlock::write);
    // A rule the kernel refused would leave git without something it needs: better no run at all
    // than a half-built boundary, so the caller fails the command.
    return added ? std::move(rules) : cannot(QStringLiteral("the kernel refused one of its rules"));
}

} // namespace

std::unique_ptr<Landlock::Ruleset> boundaryFor(const Prepared& prepared, QString& problem)
{
    // The folders as they were checked and opened, whatever their paths lead to by now; for a push
    // to another local repository, that one's git folders as its check opened them.
    // A command that writes gets the least of what the own-folder rule accepted that its review
    // names: a fetch and a push the git folders, a pull the work tree too. One whose folders the
    // rule did not accept writes nothing of the repository. Whatever it may not write it may read.
    QList<int> pinned;
    QList<int> readableFds;
    if (const PinnedFolders* pins = prepared.pinned.get()) {
        const AgentGitLocation::Location& at = prepared.location;
        for (const auto& [fd, path] : {std::pair{pins->workTree, at.workTree}, std::pair{pins->gitDir, at.gitDir},
                                       std::pair{pins->commonDir, at.commonDir}}) {
            if (fd < 0)
                continue;
            const bool named = prepared.own && prepared.own->folders().contains(path) &&
                               (fd != pins->workTree || prepared.writesWorkTree);
            (prepared.reach == Reach::local || named ? pinned : readableFds).append(fd);
        }
    }
    for (const std::shared_ptr<PinnedFolders>& other : prepared.otherWritable)
        if (other)
            for (const int fd : {other->gitDir, other->commonDir})
                if (fd >= 0)
                    pinned.append(fd);
    if (prepared.snapshot)
        readableFds.append(prepared.snapshot->folder());
    const int gitDirFd = prepared.pinned ? prepared.pinned->gitDir : -1;
    return boundaryWith(prepared.physicalRoots, readableFds, pinned, prepared.reach == Reach::local, problem,
                        gitDirFd >= 0 ? prepared.location.gitDir : QString(), gitDirFd);
}

std::unique_ptr<Landlock::Ruleset> readOnlyBoundaryFor(const QStringList& folders, QString& problem)
{
    return boundaryWith(folders, {}, {}, true, problem);
}

} // namespace AgentGit
