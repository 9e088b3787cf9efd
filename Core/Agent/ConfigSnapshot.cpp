#include "ConfigSnapshot.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What the snapshot's file holds: the repository's own entries, without the includes (their
// entries are listed in their place) and without the switch to a worktree file, whose entries are
// listed too and which git would read again from the repository.
bool belongsInSnapshot(const AgentGit::ConfigEntry& entry)
{
    if (!AgentGit::isRepositoryScope(entry.scope))
        return false;
    return !AgentGit::isIncludeKey(entry.key) && entry.key != QLatin1String("extensions.worktreeconfig");
}

// As git writes a value: always quoted here, so that leading blanks, ";" and "#" stay the value's.
QByteArray quotedValue(const QString& value)
{
    QByteArray out("\"");
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

// Names git keeps in the common folder that may not exist yet but that a fetch, pull or push can
// create there: made as links too, so that git creates them in the repository.
const QStringList mayAppear{QStringLiteral("packed-refs"), QStringLiteral("logs"), QStringLiteral("shallow")};

// The snapshot folders' names: the process's id, so that a leftover tells whose it was.
const QString folderPrefix = QStringLiteral("tarnwick-git-config-");

QString folderPattern()
{
    return QDir::tempPath() + QLatin1Char('/') + folderPrefix + QString::number(::getpid()) +
           QStringLiteral("-XXXXXX");
}

} // namespace

namespace AgentGit {

ConfigSnapshot::ConfigSnapshot()
    : dir_(folderPattern())
{
}

void ConfigSnapshot::removeLeftovers()
{
    const QDir temp(QDir::tempPath());
    const QStringList names =
        temp.entryList({folderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        bool number = false;
        const qint64 pid = name.mid(folderPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&number);
        if (!number || pid <= 0 || pid == ::getpid())
            continue;
        // Another user's, or a process that still runs: left alone.
        struct stat st {};
        const QString path = temp.filePath(name);
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // Its entries are links and one file: the links go, never what they lead to.
        QDir(path).removeRecursively();
    }
}

QByteArray configFileText(const QList<ConfigEntry>& entries)
{
    QByteArray text;
    QByteArray header;
    for (const ConfigEntry& entry : entries) {
        if (!belongsInSnapshot(entry))
            continue;
        // The key as git lists it: section and name in lower case, the subsection as written.
        const qsizetype first = entry.key.indexOf(QLatin1Char('.'));
        const qsizetype last = entry.key.lastIndexOf(QLatin1Char('.'));
        if (first <= 0 || last == entry.key.size() - 1)
            continue;
        QByteArray section = '[' + entry.key.left(first).toUtf8();
        if (last > first) {
            QByteArray subsection;
            for (const char c : entry.key.mid(first + 1, last - first - 1).toUtf8()) {
                if (c == '"' || c == '\\')
                    subsection += '\\';
                subsection += c;
            }
            section += " \"" + subsection + '"';
        }
        section += "]\n";
        if (section != header) {
            text += section;
            header = section;
        }
        text += '\t' + entry.key.mid(last + 1).toUtf8();
        if (entry.value)
            text += " = " + quotedValue(*entry.value);
        text += '\n';
    }
    return text;
}

ConfigSnapshot::~ConfigSnapshot()
{
    if (folder_ >= 0)
        ::close(folder_);
}

std::shared_ptr<const ConfigSnapshot> ConfigSnapshot::take(const PinnedFolders& pins, const QList<ConfigEntry>& entries,
                                                           QString& failure)
{
    std::shared_ptr<ConfigSnapshot> snapshot(new ConfigSnapshot);
    QTemporaryDir& dir = snapshot->dir_;
    if (!dir.isValid()) {
        failure = QStringLiteral("fatal: cannot make a private folder for the repository's configuration: ") +
                  dir.errorString();
        return nullptr;
    }
    // An entry that is not UTF-8 was read here with a stand-in character: written back, it would
    // be another value than the one git read at the check.
    for (const ConfigEntry& entry : entries)
        if (belongsInSnapshot(entry) && !entry.exact) {
            failure = QStringLiteral("fatal: the repository's configuration holds a setting that is not UTF-8, which "
                                     "cannot be held for this run as it was checked: ") +
                      entry.key;
            return nullptr;
        }
    const QByteArray text = configFileText(entries);
    QFile file(dir.filePath(QStringLiteral("config")));
    // The user's alone: it holds the remote's URL, with whatever token that carries.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.flush()) {
        failure = QStringLiteral("fatal: cannot write the repository's configuration to a private folder: ") +
                  file.errorString();
        return nullptr;
    }
    file.close();

    // Everything else of the common folder, reached through the descriptor the check opened.
    const int common = pins.commonDir >= 0 ? pins.commonDir : pins.gitDir;
    const QString target = PinnedFolders::path(common) + QLatin1Char('/');
    QStringList names = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : mayAppear)
        if (!names.contains(name))
            names.append(name);
    for (const QString& name : std::as_const(names)) {
        if (name == QLatin1String("config"))
            continue;
        if (::symlink(QFile::encodeName(target + name).constData(),
                      QFile::encodeName(dir.filePath(name)).constData()) != 0) {
            failure = QStringLiteral("fatal: cannot link the repository's folder ") + name +
                      QStringLiteral(" into a private folder: ") + QString::fromLocal8Bit(strerror(errno));
            return nullptr;
        }
    }

    // git must read the file as the check read the repository's: a value it would read otherwise
    // (a character its syntax cannot hold) refuses the run rather than change it.
    ShellEnvironment env = environment(QString(), Reach::local);
    env.set.append({QStringLiteral("GIT_DIR"), QStringLiteral("/nonexistent")});
    const ShellResult reread =
        Shell::run(executable,
                   {QStringLiteral("config"), QStringLiteral("--file"), file.fileName(), QStringLiteral("--list"),
                    QStringLiteral("--show-scope"), QStringLiteral("-z")},
                   env, QStringLiteral("/"), std::nullopt, 15);
    QList<std::pair<QString, std::optional<QString>>> expected;
    for (const ConfigEntry& entry : entries)
        if (belongsInSnapshot(entry))
            expected.append({entry.key, entry.value});
    QList<std::pair<QString, std::optional<QString>>> read;
    for (const ConfigEntry& entry : parseConfigList(reread.stdoutText.toUtf8()))
        read.append({entry.key, entry.value});
    if (reread.exitCode != 0 || read != expected) {
        failure = QStringLiteral("fatal: the repository's configuration cannot be held for this run as it was checked");
        if (reread.exitCode != 0 && !reread.stderrText.trimmed().isEmpty())
            failure += QStringLiteral(": ") + reread.stderrText.trimmed();
        return nullptr;
    }

    snapshot->folder_ = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (snapshot->folder_ < 0) {
        failure = QStringLiteral("fatal: cannot open the private folder of the repository's configuration: ") +
                  QString::fromLocal8Bit(strerror(errno));
        return nullptr;
    }
    return snapshot;
}

} // namespace AgentGit
