#include "GitBoundary.h"

#include "GitCommand.h"
#include "Util/Log.h"
#include "Util/Shell.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace GitBoundary {

QString firstWordOf(const QString& commandLine)
{
    return commandLine.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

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

namespace {

std::mutex askedMutex;
QString askedExecPath; // git's answer, once it gave one

// The file a path leads to, links followed. A rule is held on a file, not on its name: a package
// upgrade that renames a new git over the old one leaves the rule on a file no longer reached.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> programIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// git's own executable and its loader, with the files their paths led to when they were found.
struct GitPrograms {
    QStringList paths;
    QList<std::optional<FileIdentity>> identities;
};

bool stillLeadsToTheSameFiles(const GitPrograms& programs)
{
    if (programs.paths.isEmpty())
        return false;
    // git's own name first: a link moved to another file counts as a change too.
    if (programIdentity(GitCommand::executable) != programs.identities.front())
        return false;
    for (qsizetype i = 1; i < programs.paths.size(); ++i)
        if (programIdentity(programs.paths[i]) != programs.identities[i])
            return false;
    return true;
}

// Found again whenever one of the files changed (an upgrade of git or of the C library's loader);
// none while git cannot be started.
GitPrograms gitPrograms()
{
    static std::mutex mutex;
    static GitPrograms found;
    std::scoped_lock lock(mutex);
    if (stillLeadsToTheSameFiles(found))
        return found;
    found = {};
    const QString git = startableFile(GitCommand::executable);
    if (git.isEmpty())
        return {};
    // A git that is a script needs its interpreter, and that interpreter its own loader.
    QStringList paths{git};
    for (qsizetype i = 0; i < paths.size() && i < 4; ++i)
        for (const QString& loader : programLoaders(paths[i]))
            if (!loader.isEmpty() && !paths.contains(loader))
                paths.append(loader);
    for (const QString& path : paths)
        found.identities.append(programIdentity(path));
    found.paths = paths;
    return found;
}

} // namespace

QString gitExecPath()
{
    const QString set = qEnvironmentVariable("GIT_EXEC_PATH");
    if (!set.isEmpty())
        return set;
    std::scoped_lock lock(askedMutex);
    if (askedExecPath.isEmpty()) {
        const ShellResult asked = Shell::run(GitCommand::executable, {QStringLiteral("--exec-path")},
                                             GitCommand::environment(), QStringLiteral("/"), std::nullopt, 15);
        const QString path = asked.stdoutText.trimmed();
        if (asked.exitCode == 0 && path.startsWith(QLatin1Char('/')))
            askedExecPath = path;
    }
    return askedExecPath;
}

namespace {

bool allowPrograms(Landlock::Ruleset& rules, const GitPrograms& programs, QString& problem)
{
    const QString execPath = gitExecPath();
    if (execPath.isEmpty()) {
        problem = QStringLiteral("git did not tell its exec path (") + GitCommand::executable +
                  QStringLiteral(" --exec-path)");
        return false;
    }
    if (!QFileInfo(execPath).isDir()) {
        problem = QStringLiteral("git's exec path ") + execPath + QStringLiteral(" is no folder");
        return false;
    }
    if (programs.paths.isEmpty()) {
        problem = GitCommand::executable + QStringLiteral(" cannot be started");
        return false;
    }
    for (const QString& where : QStringList{execPath} + programs.paths)
        if (!rules.allow(where, Landlock::read | Landlock::execute)) {
            problem = QStringLiteral("the kernel refused the rule for ") + where;
            return false;
        }
    return true;
}

} // namespace

bool allowGitsOwnPrograms(Landlock::Ruleset& rules, QString& problem)
{
    return allowPrograms(rules, gitPrograms(), problem);
}

std::shared_ptr<const Landlock::Ruleset> scannerRules(QString* problem)
{
    if (Landlock::abi() == 0)
        return nullptr;
    // Kept while git's files stay the same; made again once one of them is another file (git
    // upgraded while Tarnwick runs), and tried again on every call while it cannot be built, so a
    // passing fault costs only the calls made meanwhile. Callers hold the set they were given
    // until their git has started, whatever replaces it meanwhile.
    static std::mutex mutex;
    static std::shared_ptr<const Landlock::Ruleset> rules;
    static QList<std::optional<FileIdentity>> builtFor;
    std::scoped_lock lock(mutex);
    const GitPrograms programs = gitPrograms();
    if (rules && !programs.paths.isEmpty() && programs.identities == builtFor)
        return rules;
    const bool rebuilding = rules != nullptr;
    rules.reset();
    auto built = std::make_shared<Landlock::Ruleset>(Landlock::Ruleset::Network::none);
    QString why;
    if (!built->valid())
        why = QStringLiteral("the kernel refused a new ruleset");
    else if (!built->allow(QStringLiteral("/"), Landlock::read) ||
             !built->allow(QStringLiteral("/dev/null"), Landlock::read | Landlock::write))
        why = QStringLiteral("the kernel refused a rule");
    else if (allowPrograms(*built, programs, why))
        rules = std::move(built);
    if (!rules) {
        qCWarning(Log::app).noquote() << "The file-system boundary for git cannot be built:" << why;
        if (problem)
            *problem = why;
        return nullptr;
    }
    builtFor = programs.identities;
    if (rebuilding)
        qCInfo(Log::app).noquote() << "git's files changed on disk (an upgrade); its boundary is made for the new ones";
    return rules;
}

} // namespace GitBoundary
