#include "GitBoundary.h"

#include "GitCommand.h"
#include "Util/Log.h"
#include "Util/Shell.h"

#include <QFile>
#include <QFileInfo>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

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

// git's own executable and its loader; empty until they could be found.
QStringList gitPrograms()
{
    static std::mutex mutex;
    static QStringList found;
    std::scoped_lock lock(mutex);
    if (found.isEmpty()) {
        const QString git = startableFile(GitCommand::executable);
        if (git.isEmpty())
            return {};
        QStringList programs{git};
        for (const QString& loader : programLoaders(git))
            if (!loader.isEmpty())
                programs.append(loader);
        found = programs;
    }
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

bool allowGitsOwnPrograms(Landlock::Ruleset& rules, QString& problem)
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
    const QStringList programs = gitPrograms();
    if (programs.isEmpty()) {
        problem = GitCommand::executable + QStringLiteral(" cannot be started");
        return false;
    }
    for (const QString& where : QStringList{execPath} + programs)
        if (!rules.allow(where, Landlock::read | Landlock::execute)) {
            problem = QStringLiteral("the kernel refused the rule for ") + where;
            return false;
        }
    return true;
}

const Landlock::Ruleset* scannerRules(QString* problem)
{
    if (Landlock::abi() == 0)
        return nullptr;
    // Kept once built; a boundary that could not be built is tried again on the next call, so a
    // passing fault (git being updated, say) costs only the calls made meanwhile.
    static std::mutex mutex;
    static std::unique_ptr<Landlock::Ruleset> rules;
    std::scoped_lock lock(mutex);
    if (rules)
        return rules.get();
    auto built = std::make_unique<Landlock::Ruleset>(Landlock::Ruleset::Network::none);
    QString why;
    if (!built->valid())
        why = QStringLiteral("the kernel refused a new ruleset");
    else if (!built->allow(QStringLiteral("/"), Landlock::read) ||
             !built->allow(QStringLiteral("/dev/null"), Landlock::read | Landlock::write))
        why = QStringLiteral("the kernel refused a rule");
    else if (allowGitsOwnPrograms(*built, why))
        rules = std::move(built);
    if (!rules) {
        qCWarning(Log::app).noquote() << "The file-system boundary for git cannot be built:" << why;
        if (problem)
            *problem = why;
    }
    return rules.get();
}

} // namespace GitBoundary
