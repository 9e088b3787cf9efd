#include "AgentGitBoundary.h"

#include "Util/PathHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>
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

// The program a path leads to when it can be started, else empty.
QString startableFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return {};
    return info.canonicalFilePath();
}

QString startableOnPath(const QString& name)
{
    if (name.contains(QLatin1Char('/')))
        return startableFile(name);
    const QStringList folders = Shell::enrichedPath(qEnvironmentVariable("PATH")).split(QLatin1Char(':'));
    for (const QString& folder : folders)
        if (const QString found = startableFile(folder + QLatin1Char('/') + name); !found.isEmpty())
            return found;
    return {};
}

QString firstWordOf(const QString& commandLine)
{
    return commandLine.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// The kernel opens a program's ELF interpreter, or a script's "#!" line, as it opens the program:
// those need the right to execute too.
QStringList programLoaders(const QString& program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(4096);
    if (head.startsWith("#!")) {
        const QString line = QString::fromUtf8(head.mid(2, head.indexOf('\n') - 2)).trimmed();
        const QString interpreter = startableFile(firstWordOf(line));
        QStringList loaders{interpreter};
        // "#!/usr/bin/env python3" starts the second word from the PATH.
        if (interpreter.endsWith(QLatin1String("/env")))
            loaders.append(startableOnPath(line.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty)));
        return loaders;
    }
    if (head.size() < static_cast<qsizetype>(sizeof(Elf64_Ehdr)) || !head.startsWith(ELFMAG) ||
        head[EI_CLASS] != ELFCLASS64)
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, head.constData(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!file.seek(static_cast<qint64>(header.e_phoff + i * sizeof segment)) ||
            file.read(reinterpret_cast<char*>(&segment), sizeof segment) != sizeof segment)
            return {};
        if (segment.p_type != PT_INTERP)
            continue;
        if (!file.seek(static_cast<qint64>(segment.p_offset)))
            return {};
        const QByteArray interpreter = file.read(static_cast<qint64>(std::min<Elf64_Xword>(segment.p_filesz, 4096)));
        return {startableFile(QFile::decodeName(interpreter.constData()))};
    }
    return {};
}

// The part of the rules that follows from the user's own setup: the programs git may start for
// them and the files their configuration names. Worked out once, again when one of their
// configuration files changes.
struct UserSetup {
    QStringList programs;
    QStringList readable;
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

QString gitExecPath()
{
    const QString set = qEnvironmentVariable("GIT_EXEC_PATH");
    return set.isEmpty() ? QStringLiteral("/usr/lib/git-core") : set;
}

QStringList userSetupFiles()
{
    const QString home = PathHelpers::homeDir();
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    QStringList files{QStringLiteral("/etc/gitconfig"),
                      (xdg.isEmpty() ? home + QStringLiteral("/.config") : xdg) + QStringLiteral("/git"),
                      home + QStringLiteral("/.gitconfig"), home + QStringLiteral("/.ssh")};
    for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"})
        if (const QString file = qEnvironmentVariable(name); !file.isEmpty())
            files.append(file);
    return files;
}

UserSetup readUserSetup(const QStringList& configFiles)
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
        addProgram(startableOnPath(firstWordOf(ssh)));

    // The user's and the system's configuration only: no repository is read here.
    ShellEnvironment env = AgentGit::environment(QString(), AgentGit::Reach::local);
    env.set.append({QStringLiteral("GIT_DIR"), QStringLiteral("/nonexistent")});
    const ShellResult listing =
        Shell::run(AgentGit::executable,
                   {QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-scope"),
                    QStringLiteral("--show-origin"), QStringLiteral("--includes"), QStringLiteral("-z")},
                   env, QStringLiteral("/"), std::nullopt, 15);
    if (listing.exitCode != 0)
        return setup;
    for (const AgentGit::ConfigEntry& entry : AgentGit::parseConfigList(listing.stdoutText.toUtf8(), true)) {
        if (entry.scope != QLatin1String("system") && entry.scope != QLatin1String("global"))
            continue;
        if (entry.origin.startsWith(QLatin1String("file:")))
            setup.readable.append(entry.origin.mid(5));
        const QString value = entry.value.value_or(QString());
        const bool helper =
            entry.key.startsWith(QLatin1String("credential.")) && entry.key.endsWith(QLatin1String(".helper"));
        if (helper && !value.isEmpty()) {
            // "!command" runs through the shell; "/path" as it stands; "name" is git-credential-name.
            const QString word = firstWordOf(value.startsWith(QLatin1Char('!')) ? value.mid(1) : value);
            if (value.startsWith(QLatin1Char('!')) || word.contains(QLatin1Char('/')))
                addProgram(startableOnPath(word));
            else {
                const QString own = startableFile(gitExecPath() + QStringLiteral("/git-credential-") + word);
                addProgram(own.isEmpty() ? startableOnPath(QStringLiteral("git-credential-") + word) : own);
            }
        } else if (entry.key == QLatin1String("core.sshcommand") ||
                   (entry.key.startsWith(QLatin1String("alias.")) && value.startsWith(QLatin1Char('!')))) {
            // The user's ssh command, and the programs of their own shell aliases.
            addProgram(startableOnPath(firstWordOf(value.startsWith(QLatin1Char('!')) ? value.mid(1) : value)));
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

UserSetup userSetup()
{
    static std::mutex mutex;
    static QByteArray known;
    static UserSetup setup;
    const QStringList files = userSetupFiles();
    const QByteArray now = setupSignature(files);
    std::scoped_lock lock(mutex);
    if (known != now) {
        setup = readUserSetup(files);
        known = now;
    }
    return setup;
}

} // namespace

namespace AgentGit {

KernelBoundary kernelBoundary()
{
    const int abi = Landlock::abi();
    return {abi > 0, abi};
}

namespace {

// The rules every agent git gets, with `readable` and `writable` folders (paths or open descriptors) on top.
std::unique_ptr<Landlock::Ruleset> boundaryWith(const QStringList& readable, const QList<int>& writableFds,
                                                const QStringList& writable)
{
    auto rules = std::make_unique<Landlock::Ruleset>();
    if (!rules->valid())
        return nullptr;
    bool added = true;
    const auto allow = [&](const auto& where, unsigned access) { added = rules->allow(where, access) && added; };
    for (const QString& folder : boundarySystemFolders)
        allow(folder, Landlock::read);
    allow(QStringLiteral("/dev/null"), Landlock::read | Landlock::write);
    allow(QStringLiteral("/dev/urandom"), Landlock::read);
    // Often a link out of /etc (to /run): the rule is on the file it leads to, so a fetch can resolve names.
    allow(QStringLiteral("/etc/resolv.conf"), Landlock::read);
    allow(gitExecPath(), Landlock::read | Landlock::execute);
    const UserSetup user = userSetup();
    for (const QString& program : user.programs)
        allow(program, Landlock::read | Landlock::execute);
    for (const QString& file : user.readable)
        allow(file, Landlock::read);
    for (const QString& folder : readable)
        allow(folder, Landlock::read);
    for (const int fd : writableFds)
        allow(fd, Landlock::read | Landlock::write);
    for (const QString& folder : writable)
        allow(folder, Landlock::read | Landlock::write);
    // A rule the kernel refused would leave git without something it needs: better no run at all
    // than a half-built boundary, so the caller fails the command.
    return added ? std::move(rules) : nullptr;
}

} // namespace

std::unique_ptr<Landlock::Ruleset> boundaryFor(const Prepared& prepared)
{
    // The folders as they were checked and opened, whatever their paths lead to by now.
    const QList<int> pinned = prepared.pinned ? prepared.pinned->descriptors() : QList<int>();
    return boundaryWith(prepared.physicalRoots, pinned, prepared.otherWritable);
}

std::unique_ptr<Landlock::Ruleset> readOnlyBoundaryFor(const QStringList& folders)
{
    return boundaryWith(folders, {}, {});
}

} // namespace AgentGit
