#include "GitBoundary.h"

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

QString gitExecPath()
{
    const QString set = qEnvironmentVariable("GIT_EXEC_PATH");
    return set.isEmpty() ? QStringLiteral("/usr/lib/git-core") : set;
}

bool allowGitsOwnPrograms(Landlock::Ruleset& rules)
{
    // git's own programs share git's loader; the one of /usr/bin/git is looked up once.
    static const QStringList programs = [] {
        const QString git = startableFile(QStringLiteral("/usr/bin/git"));
        QStringList found{git};
        for (const QString& loader : programLoaders(git))
            if (!loader.isEmpty())
                found.append(loader);
        found.removeAll(QString());
        return found;
    }();
    bool added = rules.allow(gitExecPath(), Landlock::read | Landlock::execute);
    for (const QString& program : programs)
        added = rules.allow(program, Landlock::read | Landlock::execute) && added;
    return added;
}

const Landlock::Ruleset* scannerRules()
{
    if (Landlock::abi() == 0)
        return nullptr;
    static std::once_flag once;
    static std::unique_ptr<Landlock::Ruleset> rules;
    std::call_once(once, [] {
        auto built = std::make_unique<Landlock::Ruleset>(Landlock::Ruleset::Network::none);
        if (!built->valid())
            return;
        bool added = built->allow(QStringLiteral("/"), Landlock::read);
        added = built->allow(QStringLiteral("/dev/null"), Landlock::read | Landlock::write) && added;
        added = allowGitsOwnPrograms(*built) && added;
        if (added)
            rules = std::move(built);
    });
    return rules.get();
}

} // namespace GitBoundary
