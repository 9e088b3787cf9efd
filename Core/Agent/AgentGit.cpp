#include "AgentGit.h"

#include "AgentGitBoundary.h"
#include "AllowedRoots.h"
#include "ConfigSnapshot.h"
#include "Git/GitCommand.h"
#include "Git/GitRemoteURL.h"
#include "Util/ShellQuote.h"
#include "WorkTreeHold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// What git itself drops when it enters another repository (`git rev-parse --local-env-vars`): any
// of them left set would point the command at another repository, index, object store or config.
const QStringList repositoryVariables{
    QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
    QStringLiteral("GIT_CONFIG"),
    QStringLiteral("GIT_CONFIG_PARAMETERS"),
    QStringLiteral("GIT_CONFIG_COUNT"),
    QStringLiteral("GIT_OBJECT_DIRECTORY"),
    QStringLiteral("GIT_DIR"),
    QStringLiteral("GIT_WORK_TREE"),
    QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
    QStringLiteral("GIT_GRAFT_FILE"),
    QStringLiteral("GIT_INDEX_FILE"),
    QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
    QStringLiteral("GIT_REPLACE_REF_BASE"),
    QStringLiteral("GIT_PREFIX"),
    QStringLiteral("GIT_INTERNAL_SUPER_PREFIX"),
    QStringLiteral("GIT_SHALLOW_FILE"),
    QStringLiteral("GIT_COMMON_DIR"),
};

// Tokens the application may hold in its environment for its own GitHub calls.
const QStringList tokenVariables{
    QStringLiteral("GITHUB_TOKEN"),
    QStringLiteral("GH_TOKEN"),
    QStringLiteral("GITHUB_ENTERPRISE_TOKEN"),
    QStringLiteral("GH_ENTERPRISE_TOKEN"),
};

struct KeyParts {
    QString section;
    QString subsection; // empty when there is none
    QString name;
};

KeyParts split(const QString& key)
{
    const qsizetype first = key.indexOf(QLatin1Char('.'));
    const qsizetype last = key.lastIndexOf(QLatin1Char('.'));
    if (first < 0)
        return {key, {}, {}};
    if (first == last)
        return {key.left(first), {}, key.mid(last + 1)};
    return {key.left(first), key.mid(first + 1, last - first - 1), key.mid(last + 1)};
}

enum class Treatment { none, replace, resetList, refuse };

// In place of an alternate refs command: git runs the value with the alternate's path as its one
// argument, directly (no shell) when it holds no blank or quote, looked up in git's own programs
// first. A pattern that is a path matches no ref, so git's own for-each-ref lists nothing and
// says nothing; an empty value would be a program named "" that cannot start, which git reports
// on every push, through the receiving end's quarantine, which reads its own objects as an alternate.
const QString noAlternateRefs = QStringLiteral("git-for-each-ref");

// How a setting that names a program is made harmless. `neutral` is what takes the place of the
// repository's value when the user has set none.
struct ProgramKey {
    Treatment treatment = Treatment::none;
    QString neutral;
};

QString environmentValue(const char* name)
{
    return qEnvironmentVariable(name);
}

ProgramKey classify(const KeyParts& k)
{
    const auto is = [&](const char* section, const char* name) {
        return k.section == QLatin1String(section) && k.name == QLatin1String(name);
    };
    const bool top = k.subsection.isEmpty();
    if (is("remote", "uploadpack") || is("remote", "receivepack") || (top && is("core", "gitproxy")))
        return {Treatment::refuse, {}};
    if (is("credential", "helper"))
        return {Treatment::resetList, {}};
    if (top && is("core", "sshcommand")) {
        // git's own default: GIT_SSH run as a program, else "ssh".
        const QString plain = environmentValue("GIT_SSH");
        return {Treatment::replace, plain.isEmpty() ? QStringLiteral("ssh") : ShellQuote::quote(plain)};
    }
    if (top && is("core", "askpass"))
        return {Treatment::replace, environmentValue("SSH_ASKPASS")}; // git falls back to it when unset
    if (top && is("core", "alternaterefscommand"))
        return {Treatment::replace, noAlternateRefs};
    if (top && is("diff", "external"))
        return {Treatment::replace, {}};
    if (!top && (is("filter", "clean") || is("filter", "smudge") || is("filter", "process") || is("diff", "command") ||
                 is("diff", "textconv")))
        return {Treatment::replace, {}};
    if (k.section == QLatin1String("gpg") &&
        (k.name == QLatin1String("program") || k.name == QLatin1String("defaultkeycommand")))
        return {Treatment::replace, {}};
    // A cookie file is read and sent to the remote, and written back with saveCookies: a place the
    // repository names, anywhere on the machine.
    if (is("http", "cookiefile"))
        return {Treatment::replace, {}};
    if (is("http", "savecookies"))
        return {Treatment::replace, QStringLiteral("false")};
    return {};
}

bool isUserScope(const QString& scope)
{
    return scope == QLatin1String("system") || scope == QLatin1String("global");
}

// A word for the POSIX shell that git hands the other end's command to: single quotes keep every
// character as written, a line feed included.
QString shellWord(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// What the git at the other end of a local transport runs with, whatever that repository's own
// configuration says when it is read there: no hook, fsmonitor or alternate refs command, no
// submodule recursion, no housekeeping after the push, no work tree updated by the push, and no
// transport of its own (it needs none).
QList<std::pair<QString, QString>> otherEndSettings()
{
    QList<std::pair<QString, QString>> settings;
    const QStringList options = AgentGit::fixedOptions(AgentGit::Reach::local);
    for (qsizetype i = 0; i + 1 < options.size(); ++i)
        if (options[i] == QLatin1String("-c")) {
            const QString& setting = options[++i];
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            settings.append({setting.left(equals), setting.mid(equals + 1)});
        }
    settings += {{QStringLiteral("core.alternateRefsCommand"), noAlternateRefs},
                 {QStringLiteral("receive.autogc"), QStringLiteral("false")},
                 {QStringLiteral("gc.auto"), QStringLiteral("0")},
                 {QStringLiteral("maintenance.auto"), QStringLiteral("false")},
                 {QStringLiteral("receive.denyCurrentBranch"), QStringLiteral("refuse")}};
    return settings;
}

// The program git starts at the other end of a local transport, through a shell and followed by
// the quoted path of that repository. git clears every setting of ours before it starts that end
// (GIT_CONFIG_PARAMETERS and GIT_CONFIG_COUNT are among the variables it drops for another
// repository), so they are given again in that command, as whole keys in the environment: "-c
// key=value" is split at the first "=", and `-c filter.x=y.smudge=` would set "filter.x" and leave
// the smudge filter of the driver "x=y" in place. Later settings outrank earlier ones of the same key.
QString otherEnd(const char* command, const QList<std::pair<QString, QString>>& settings = otherEndSettings())
{
    QString line = QStringLiteral("GIT_ALLOW_PROTOCOL= GIT_CONFIG_COUNT=") + QString::number(settings.size());
    for (qsizetype i = 0; i < settings.size(); ++i)
        line += QStringLiteral(" GIT_CONFIG_KEY_%1=").arg(i) + shellWord(settings[i].first) +
                QStringLiteral(" GIT_CONFIG_VALUE_%1=").arg(i) + shellWord(settings[i].second);
    return line + QLatin1Char(' ') + AgentGit::executable + QLatin1Char(' ') + QLatin1String(command);
}

bool isTrue(const std::optional<QString>& value)
{
    if (!value)
        return true; // a key without "=" is true
    const QString v = value->trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on"))
        return true;
    bool number = false;
    const int n = v.toInt(&number);
    return number && n != 0;
}

// git's answer in one step of the checks, said as that step where git itself said nothing: a
// time-out, or a failure without words, is never to be read as git's verdict on the repository.
ShellResult stepFailure(const QString& step, const QString& command, ShellResult result, double timeoutSeconds)
{
    if (result.timedOut || (result.stderrText.trimmed().isEmpty() && result.stdoutText.trimmed().isEmpty())) {
        result.stderrText = QStringLiteral("fatal: ") + step + QStringLiteral(": ") +
                            GitCommand::failureText(command, result, timeoutSeconds) +
                            QStringLiteral("; nothing was run\n");
        result.stdoutText.clear();
    }
    return result;
}

// The outermost of `physicalRoots` that holds `path`: git may find the repository up to it.
QString outermostRootHolding(const QString& path, const QStringList& physicalRoots)
{
    QString holding;
    for (const QString& root : physicalRoots)
        if (AgentGitLocation::isInside(path, {root}) && (holding.isEmpty() || root.size() < holding.size()))
            holding = root;
    return holding;
}

ShellResult notRun(const QString& message)
{
    ShellResult result;
    result.stderrText = message + QLatin1Char('\n');
    result.exitCode = 128;
    return result;
}

QString ceilingFor(const QString& allowedRoot)
{
    // git looks for a repository in a folder below a ceiling, never in the ceiling itself: the
    // ceiling is the root's parent, so that the root may be the repository.
    // git compares physical paths: a root reached through a symbolic link is resolved first.
    const QString resolved = QFileInfo(allowedRoot).canonicalFilePath();
    const QString root = resolved.isEmpty() ? QDir::cleanPath(allowedRoot) : resolved;
    if (root.isEmpty() || root == QLatin1String("/") || !QDir::isAbsolutePath(root))
        return {};
    return QFileInfo(root).path();
}

// Where the descriptor's folder is now, as the kernel names it; empty when it cannot say.
QString currentPathOf(int fd)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, n)) : QString();
}

// A path named in a repository's configuration, as git resolves it: "~/" is the home folder, a
// relative path lies beside `file` (the configuration file that names it). Empty when git's
// reading cannot be settled here.
QString configuredPath(const QString& value, const QString& file)
{
    if (value.isEmpty() || value.startsWith(QLatin1String("%(")))
        return {};
    if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/")))
        return QDir::homePath() + value.mid(1);
    if (value.startsWith(QLatin1Char('~')))
        return {};
    if (value.startsWith(QLatin1Char('/')))
        return value;
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : file.left(slash + 1) + value;
}

// The file of the last entry whose origin came whole in a configuration listing that was cut
// short (records of scope, origin and entry, each ended by NUL), as a physical path.
QString fileListedLast(const QString& cutListing)
{
    const QList<QByteArray> fields = cutListing.toUtf8().split('\0');
    QByteArray origin;
    // The last piece was still being printed: only the ones before it are whole.
    for (qsizetype i = 1; i + 1 < fields.size(); i += 3)
        origin = fields[i];
    QString file = QFile::decodeName(origin);
    if (file.startsWith(QLatin1String("file:")))
        file = file.mid(5);
    if (file.isEmpty())
        return QStringLiteral("its configuration");
    // The repository's folders are reached through our descriptors (/proc/self/fd/N): named as the user knows them.
    const QString resolved = AllowedRoots::canonical(file);
    return resolved.isEmpty() ? file : resolved;
}

// Whether every setting of the repository's own configuration comes from a file inside the roots,
// and every file it includes (whether or not its condition holds now) lies inside them: git reads
// an included file as part of the repository's configuration.
bool configurationInside(const QList<AgentGit::ConfigEntry>& entries, const QStringList& physicalRoots)
{
    for (const AgentGit::ConfigEntry& entry : entries) {
        if (!AgentGit::isRepositoryScope(entry.scope))
            continue;
        if (!entry.origin.startsWith(QLatin1String("file:/")))
            return false;
        const QString file = entry.origin.mid(5);
        const QString resolved = AllowedRoots::canonical(file);
        if (resolved.isEmpty() || !AgentGitLocation::isInside(resolved, physicalRoots))
            return false;
        if (!AgentGit::isIncludeKey(entry.key))
            continue;
        const QString included = AllowedRoots::canonical(configuredPath(entry.value.value_or(QString()), file));
        if (included.isEmpty() || !AgentGitLocation::isInside(included, physicalRoots))
            return false;
    }
    return true;
}

// The folder a local URL names, as git's other end looks for it (relative to `base`, "~" expanded);
// empty when that cannot be settled here.
QString localURLFolder(const QString& url, const QString& base)
{
    // A file:// URL as git reads it (percent-decoded); one naming a host is not settled here.
    const QString path = GitRemoteURL::parse(url).localPath();
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    if (path.startsWith(QLatin1Char('~')) || path.isEmpty())
        return {};
    return path.startsWith(QLatin1Char('/')) ? path : base + QLatin1Char('/') + path;
}

// Whether `path` leads through /proc at any step: as it is written, or through a link on the way.
bool leadsThroughProc(const QString& path)
{
    const auto isProc = [](const QString& p) {
        return p == QLatin1String("/proc") || p.startsWith(QLatin1String("/proc/"));
    };
    if (isProc(QDir::cleanPath(path)))
        return true;
    // Step by step as written: "/proc/self/cwd/../../../x" cleans to "/x", yet git goes through
    // /proc/self/cwd (the kernel follows the link before it climbs).
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        if (isProc(QDir::cleanPath(prefix)))
            return true;
        const QString target = QFileInfo(prefix).symLinkTarget();
        if (!target.isEmpty() && isProc(QDir::cleanPath(target)))
            return true;
        const QString resolved = QFileInfo(prefix).canonicalFilePath();
        if (!resolved.isEmpty() && isProc(resolved))
            return true;
    }
    return false;
}

// What a push does at a receiving repository on this machine, as its configuration says now.
struct ReceivingEnd {
    // receive.denyCurrentBranch as the other end is to be given it: its own value where that updates
    // no work tree, else git's own default for a repository with a work tree.
    QString denyCurrentBranch = QStringLiteral("refuse");
    // The repository has a work tree and checks the pushed branch out into it (updateInstead): git
    // there would run its checkout, with that repository's filters, submodules and fsmonitor.
    bool updatesWorkTree = false;
};

ReceivingEnd receivingEnd(const AgentGit::Prepared& other, double timeoutSeconds)
{
    ReceivingEnd end;
    const ShellResult listed =
        AgentGit::run(other,
                      {QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--get-regexp"),
                       QStringLiteral("^(receive\\.denycurrentbranch|core\\.bare)$")},
                      timeoutSeconds);
    std::optional<QString> deny;
    bool bare = false;
    // Records of key LF value NUL (no LF for a key without "="); the last one counts, as for git.
    for (const QString& record : listed.stdoutText.split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype lf = record.indexOf(QLatin1Char('\n'));
        const QString key = lf < 0 ? record : record.left(lf);
        const std::optional<QString> value = lf < 0 ? std::nullopt : std::optional(record.mid(lf + 1));
        if (key == QLatin1String("core.bare"))
            bare = isTrue(value);
        else
            deny = value.value_or(QStringLiteral("true"));
    }
    // git compares the word without regard to case.
    const bool updateInstead = deny && deny->compare(QLatin1String("updateInstead"), Qt::CaseInsensitive) == 0;
    end.updatesWorkTree = updateInstead && !bare;
    if (deny && !updateInstead)
        end.denyCurrentBranch = *deny;
    return end;
}

// Why git could not read a repository's configuration at once, or none. git reads each file the
// repository's own files include (whatever an includeIf's condition says, it opens what matches),
// and the includes of those: one that is a FIFO or a device leaves git waiting on it until the
// time-out, and one that includes itself ends git before it reads anything. Followed here as git
// follows them, before any git reads the configuration; `reader` runs git on one file at a time,
// that file's own includes left unread.
struct IncludeWalk {
    const AgentGit::Prepared& reader;
    double timeoutSeconds;
    QStringList chain; // "device:inode" of each file being read, outermost first
    QStringList shownChain;
    int files = 0;
};

// git's limit of nested includes, and ours of the files followed for one repository.
constexpr int includeDepthLimit = 10;
constexpr int includedFilesLimit = 100;

QString shownPath(const QString& path)
{
    // The repository's folders are reached through our descriptors (/proc/self/fd/N): named as the user knows them.
    const QString resolved = AllowedRoots::canonical(path);
    return resolved.isEmpty() ? path : resolved;
}

std::optional<QString> includeProblem(IncludeWalk& walk, const QString& file, int depth)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return std::nullopt; // git skips a file that is not there
    const QString named = walk.shownChain.isEmpty() ? shownPath(file)
                                                    : shownPath(file) + QStringLiteral(" (included from ") +
                                                          walk.shownChain.last() + QLatin1Char(')');
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("its configuration file ") + named + QStringLiteral(" is ") +
               (S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO") : QStringLiteral("no regular file")) +
               QStringLiteral(", which git would wait on");
    const QString identity =
        QString::number(quint64(st.st_dev)) + QLatin1Char(':') + QString::number(quint64(st.st_ino));
    if (const qsizetype at = walk.chain.indexOf(identity); at >= 0)
        return QStringLiteral("its configuration includes itself: ") +
               (walk.shownChain.mid(at) + QStringList{shownPath(file)}).join(QStringLiteral(" includes ")) +
               QStringLiteral(", and git stops at such a cycle");
    if (depth > includeDepthLimit)
        return QStringLiteral("its configuration nests includes deeper than git follows (") +
               QString::number(includeDepthLimit) + QStringLiteral("), at ") + named;
    if (++walk.files > includedFilesLimit)
        return QStringLiteral("its configuration includes more than ") + QString::number(includedFilesLimit) +
               QStringLiteral(" files");
    // An include is written with the word in its section's name: a file without it includes nothing.
    // Opened so that a file swapped for a FIFO since cannot block us.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    QFile text;
    if (fd < 0 || !text.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !text.read(AgentGitLocation::configSizeLimit).toLower().contains("include"))
        return std::nullopt;
    const ShellResult listed =
        AgentGit::run(walk.reader,
                      {QStringLiteral("--git-dir=/nonexistent"), QStringLiteral("config"), QStringLiteral("--file"),
                       file, QStringLiteral("--list"), QStringLiteral("--show-scope"), QStringLiteral("--no-includes"),
                       QStringLiteral("-z")},
                      walk.timeoutSeconds, AgentGit::configListingLimit);
    if (listed.exitCode != 0 || listed.outputCut)
        return std::nullopt; // git's own reading of the whole says what it makes of this file
    walk.chain.append(identity);
    walk.shownChain.append(shownPath(file));
    for (const AgentGit::ConfigEntry& entry : AgentGit::parseConfigList(listed.stdoutText.toUtf8())) {
        if (!AgentGit::isIncludeKey(entry.key))
            continue;
        const QString included = configuredPath(entry.value.value_or(QString()), file);
        if (included.isEmpty())
            continue;
        if (std::optional<QString> problem = includeProblem(walk, included, depth + 1))
            return problem;
    }
    walk.chain.removeLast();
    walk.shownChain.removeLast();
    return std::nullopt;
}

} // namespace

namespace AgentGit {

bool isRepositoryScope(const QString& scope)
{
    return scope == QLatin1String("local") || scope == QLatin1String("worktree");
}

bool isIncludeKey(const QString& key)
{
    return key == QLatin1String("include.path") ||
           (key.startsWith(QLatin1String("includeif.")) && key.endsWith(QLatin1String(".path")));
}

QStringList fixedOptions(Reach reach)
{
    QStringList options{
        QStringLiteral("--no-optional-locks"),           QStringLiteral("-c"),
        QStringLiteral("core.fsmonitor=false"),          QStringLiteral("-c"),
        QStringLiteral("core.hooksPath=/dev/null"),      QStringLiteral("-c"),
        QStringLiteral("protocol.ext.allow=never"),      QStringLiteral("-c"),
        QStringLiteral("submodule.recurse=false"),       QStringLiteral("-c"),
        QStringLiteral("fetch.recurseSubmodules=false"), QStringLiteral("-c"),
        QStringLiteral("push.recurseSubmodules=no"),
    };
    if (reach == Reach::local)
        options << QStringLiteral("-c") << QStringLiteral("protocol.allow=never");
    return options;
}

ShellEnvironment environment(const QString& allowedRoot, Reach reach)
{
    ShellEnvironment env;
    env.removed = repositoryVariables + tokenVariables;
    env.set.append({QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")});
    const QString ceiling = ceilingFor(allowedRoot);
    if (!ceiling.isEmpty())
        env.set.append({QStringLiteral("GIT_CEILING_DIRECTORIES"), ceiling});
    if (reach == Reach::local)
        env.set.append({QStringLiteral("GIT_ALLOW_PROTOCOL"), QString()});
    // A push or fetch the agent asked for never goes on, with its ssh, once the application is gone.
    env.endsWithApplication = true;
    return env;
}

QList<ConfigEntry> parseConfigList(const QByteArray& output, bool withOrigin)
{
    // Records of "scope" NUL ["origin" NUL] "key" [LF "value"] NUL.
    QList<ConfigEntry> entries;
    const QList<QByteArray> fields = output.split('\0');
    const qsizetype width = withOrigin ? 3 : 2;
    for (qsizetype i = 0; i + width - 1 < fields.size(); i += width) {
        ConfigEntry entry;
        entry.scope = QString::fromUtf8(fields[i]);
        if (withOrigin)
            entry.origin = QFile::decodeName(fields[i + 1]);
        const QByteArray& pair = fields[i + width - 1];
        const qsizetype lf = pair.indexOf('\n');
        if (lf < 0) {
            entry.key = QString::fromUtf8(pair);
        } else {
            entry.key = QString::fromUtf8(pair.left(lf));
            entry.value = QString::fromUtf8(pair.mid(lf + 1));
        }
        // git's output reaches us decoded, bytes that are not UTF-8 as the stand-in character; one
        // written as such in the file cannot be told from them.
        entry.exact = !entry.key.contains(QChar::ReplacementCharacter) &&
                      !entry.value.value_or(QString()).contains(QChar::ReplacementCharacter);
        entries.append(entry);
    }
    return entries;
}

Neutralization neutralize(const QList<ConfigEntry>& entries)
{
    Neutralization result;
    QStringList replaced;
    bool helpersReset = false;
    for (const ConfigEntry& entry : entries) {
        if (!isRepositoryScope(entry.scope))
            continue;
        const ProgramKey program = classify(split(entry.key));
        // A key that is not valid UTF-8 cannot be named back to git byte for byte.
        if (program.treatment != Treatment::none && entry.key.contains(QChar::ReplacementCharacter)) {
            result.refusedKey = entry.key;
            return result;
        }
        switch (program.treatment) {
        case Treatment::none:
            break;
        case Treatment::refuse:
            result.refusedKey = entry.key;
            return result;
        case Treatment::replace: {
            if (replaced.contains(entry.key))
                break;
            replaced.append(entry.key);
            QString value = program.neutral;
            for (const ConfigEntry& user : entries)
                if (isUserScope(user.scope) && user.key == entry.key)
                    value = user.value.value_or(QString());
            result.config.append({entry.key, value});
            break;
        }
        case Treatment::resetList:
            if (helpersReset)
                break;
            helpersReset = true;
            // An empty helper empties the list gathered so far, the repository's entries with it;
            // the user's own helpers are then given again, in their order.
            result.config.append({QStringLiteral("credential.helper"), QString()});
            for (const ConfigEntry& user : entries)
                if (isUserScope(user.scope) && classify(split(user.key)).treatment == Treatment::resetList)
                    result.config.append({user.key, user.value.value_or(QString())});
            break;
        }
    }
    return result;
}

bool isLocalURL(const QString& url)
{
    return GitRemoteURL::parse(url).isLocal();
}

LocalTransport localTransport(const QList<ConfigEntry>& entries, const QString& currentBranch)
{
    QStringList remotes;                              // in order of appearance
    QHash<QString, QStringList> urls;                 // url and pushurl values of each remote
    QList<std::pair<QString, QString>> insteadOf;     // (prefix, base)
    QList<std::pair<QString, QString>> pushInsteadOf; // (prefix, base)
    QString branchRemote;
    for (const ConfigEntry& entry : entries) {
        const KeyParts k = split(entry.key);
        const QString value = entry.value.value_or(QString());
        if (k.section == QLatin1String("remote") && !k.subsection.isEmpty() &&
            (k.name == QLatin1String("url") || k.name == QLatin1String("pushurl"))) {
            if (!remotes.contains(k.subsection))
                remotes.append(k.subsection);
            urls[k.subsection].append(value);
        } else if (k.section == QLatin1String("url") && !k.subsection.isEmpty() &&
                   k.name == QLatin1String("insteadof")) {
            insteadOf.append({value, k.subsection});
        } else if (k.section == QLatin1String("url") && !k.subsection.isEmpty() &&
                   k.name == QLatin1String("pushinsteadof")) {
            pushInsteadOf.append({value, k.subsection});
        } else if (k.section == QLatin1String("branch") && k.name == QLatin1String("remote") &&
                   !currentBranch.isEmpty() && k.subsection == currentBranch) {
            branchRemote = value;
        }
    }
    const auto rewritten = [](const QString& url, const QList<std::pair<QString, QString>>& rules) {
        qsizetype longest = -1;
        QString result = url;
        for (const auto& [prefix, base] : rules)
            if (url.startsWith(prefix) && prefix.size() > longest) {
                longest = prefix.size();
                result = base + url.mid(prefix.size());
            }
        return result;
    };

    LocalTransport transport;
    QStringList local;
    for (const QString& remote : std::as_const(remotes))
        for (const QString& url : std::as_const(urls[remote]))
            // Each spelling git could end up with: one local spelling is enough to count.
            if (isLocalURL(url) || isLocalURL(rewritten(url, insteadOf)) || isLocalURL(rewritten(url, pushInsteadOf))) {
                local.append(remote);
                break;
            }
    // The remote the command names or defaults to must be a configured one: an unconfigured name is
    // taken as a path, where nothing of ours would apply.
    QStringList used{QStringLiteral("origin")};
    if (!branchRemote.isEmpty())
        used.append(branchRemote);
    bool usedConfigured = true;
    for (const QString& remote : std::as_const(used))
        usedConfigured = usedConfigured && remotes.contains(remote);
    transport.fileAllowed = usedConfigured && !local.isEmpty();
    if (!transport.fileAllowed) {
        transport.config.append({QStringLiteral("protocol.file.allow"), QStringLiteral("never")});
        return transport;
    }
    for (const QString& remote : std::as_const(local)) {
        transport.config.append({QStringLiteral("remote.%1.uploadpack").arg(remote), otherEnd("upload-pack")});
        transport.config.append({QStringLiteral("remote.%1.receivepack").arg(remote), otherEnd("receive-pack")});
    }
    return transport;
}

PinnedFolders::~PinnedFolders()
{
    for (int* slot : {&workTree, &gitDir, &commonDir})
        unpin(*slot);
}

void PinnedFolders::unpin(int& slot)
{
    if (slot >= 0)
        ::close(slot);
    slot = -1;
}

PinnedFolders::Pin PinnedFolders::pin(int& slot, const QString& path)
{
    unpin(slot);
    // The path is physical: a link at its end now means it was swapped since it was resolved.
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Pin::missing : Pin::moved;
    // A folder on the way renamed or swapped for a link between the check and the open: what was
    // opened is not what was checked.
    if (currentPathOf(fd) != path) {
        ::close(fd);
        return Pin::moved;
    }
    slot = fd;
    return Pin::pinned;
}

QList<int> PinnedFolders::descriptors() const
{
    QList<int> fds;
    for (const int fd : {workTree, gitDir, commonDir})
        if (fd >= 0)
            fds.append(fd);
    return fds;
}

QString PinnedFolders::path(int fd)
{
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

AgentGitLocation::Location PinnedFolders::view(const AgentGitLocation::Location& location) const
{
    AgentGitLocation::Location pinned = location;
    pinned.gitDir = path(gitDir);
    pinned.commonDir = commonDir >= 0 ? path(commonDir) : pinned.gitDir;
    pinned.workTree = workTree >= 0 ? path(workTree) : QString();
    return pinned;
}

Preparation prepare(const QString& path, const QStringList& roots, Reach reach, double timeoutSeconds)
{
    Preparation preparation;
    const AgentGitLocation::Found found = AgentGitLocation::locate(path, roots);
    if (found.outcome != AgentGitLocation::Outcome::found) {
        preparation.verdict =
            found.outcome == AgentGitLocation::Outcome::outside ? Verdict::outside : Verdict::notARepository;
        return preparation;
    }
    const QStringList inside = AgentGitLocation::physicalRoots(roots);
    Prepared& prepared = preparation.prepared;
    prepared.location = found.location;
    prepared.reach = reach;
    prepared.cwd = AllowedRoots::canonical(path);
    prepared.allowedRoot = outermostRootHolding(prepared.cwd, inside);
    prepared.physicalRoots = inside;

    // From here on git and our own reads reach the folders through the descriptors only.
    const auto pins = std::make_shared<PinnedFolders>();
    prepared.pinned = pins;
    const auto pinOrRefuse = [&](int& slot, const QString& folder) {
        const PinnedFolders::Pin pin = pins->pin(slot, folder);
        if (pin != PinnedFolders::Pin::pinned)
            preparation.verdict = pin == PinnedFolders::Pin::moved ? Verdict::outside : Verdict::notARepository;
        return pin == PinnedFolders::Pin::pinned;
    };
    const AgentGitLocation::Location& located = prepared.location;
    if (!pinOrRefuse(pins->gitDir, located.gitDir) ||
        (located.commonDir != located.gitDir && !pinOrRefuse(pins->commonDir, located.commonDir)) ||
        (!located.workTree.isEmpty() && !pinOrRefuse(pins->workTree, located.workTree)))
        return preparation;
    if (!AgentGitLocation::storageInside(pins->view(located), inside)) {
        preparation.verdict = Verdict::outside;
        return preparation;
    }
    // Before git or a check reads it whole: memory and time stay bounded whatever the file holds.
    if (const auto oversized = AgentGitLocation::oversizedConfig(located)) {
        preparation.verdict = Verdict::tooLarge;
        preparation.failure = notRun(
            QStringLiteral("fatal: the repository's configuration file ") + oversized->first + QStringLiteral(" is ") +
            QString::number(double(oversized->second) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB, more than the ") +
            QString::number(AgentGitLocation::configSizeLimit / (1024 * 1024)) +
            QStringLiteral(" MB Tarnwick reads of one; nothing was run"));
        return preparation;
    }
    // Before any git reads the configuration: a file it would wait on, or a cycle it stops at, is
    // said at once.
    if (!AgentGitLocation::configIsPlain(pins->view(located))) {
        Prepared reader = prepared;
        reader.reach = Reach::local;
        IncludeWalk walk{reader, timeoutSeconds, {}, {}, 0};
        const AgentGitLocation::Location held = pins->view(located);
        QStringList files{held.commonDir + QStringLiteral("/config"), held.gitDir + QStringLiteral("/config.worktree")};
        if (held.commonDir != held.gitDir)
            files.append(held.commonDir + QStringLiteral("/config.worktree"));
        for (const QString& file : files)
            if (const std::optional<QString> problem = includeProblem(walk, file, 0)) {
                preparation.verdict = Verdict::failed;
                preparation.failure = notRun(QStringLiteral("fatal: git cannot read the repository's configuration: ") +
                                             *problem + QStringLiteral("; nothing was run"));
                return preparation;
            }
    }

    // Once GIT_DIR is given, git skips its check of who owns the repository; it makes that check
    // itself for a repository that is not ours, and its safe.directory may still let it in.
    if (!AgentGitLocation::ownedByUs(pins->view(located))) {
        Prepared discovery = prepared;
        discovery.discover = true;
        const ShellResult owned =
            run(discovery, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")}, timeoutSeconds);
        if (owned.exitCode != 0) {
            // git's own words say why (another user's repository, "dubious ownership"): they are
            // what the user acts on, never to be read as "not a repository". A check that did not
            // finish says nothing about the owner.
            preparation.verdict = owned.timedOut ? Verdict::failed : Verdict::notOwned;
            preparation.failure = stepFailure(QStringLiteral("checking who owns the repository"),
                                              QStringLiteral("rev-parse"), owned, timeoutSeconds);
            return preparation;
        }
    }

    // A network command always reads the configuration: it needs the remotes, and the user's own
    // ssh command and credential helpers in place of the repository's.
    if (reach == Reach::local && AgentGitLocation::configIsPlain(pins->view(located))) {
        preparation.verdict = Verdict::ready;
        return preparation;
    }
    Prepared reader = prepared;
    reader.reach = Reach::local;
    const ShellResult listing =
        run(reader,
            {QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-scope"),
             QStringLiteral("--show-origin"), QStringLiteral("--includes"), QStringLiteral("-z")},
            timeoutSeconds, configListingLimit);
    // Bounded by what git prints rather than by the files it reads: every way a file can be
    // included is caught, and the file git was reading at the bound is the one named.
    if (listing.outputCut) {
        preparation.verdict = Verdict::tooLarge;
        preparation.failure = notRun(
            QStringLiteral("fatal: the repository's configuration, with the files it includes, is more than the ") +
            QString::number(configListingLimit / (1024 * 1024)) +
            QStringLiteral(" MB Tarnwick reads of it (git was reading ") + fileListedLast(listing.stdoutText) +
            QStringLiteral(" when it passed that); nothing was run"));
        return preparation;
    }
    if (listing.exitCode != 0) {
        // Under the kernel's boundary git cannot open an included file outside the roots at all,
        // and it reads the repository's configuration, includes and all, before any command there:
        // so the repository's own files are listed as plain files, with no repository and no
        // includes, and one that leads outside is answered as the check below answers it.
        if (kernelBoundary().available) {
            const AgentGitLocation::Location held = pins->view(located);
            QStringList files{held.commonDir + QStringLiteral("/config"),
                              held.gitDir + QStringLiteral("/config.worktree")};
            if (held.commonDir != held.gitDir)
                files.append(held.commonDir + QStringLiteral("/config.worktree"));
            for (const QString& file : files) {
                if (!QFileInfo::exists(file))
                    continue;
                const ShellResult own =
                    run(reader,
                        {QStringLiteral("--git-dir=/nonexistent"), QStringLiteral("config"), QStringLiteral("--file"),
                         file, QStringLiteral("--list"), QStringLiteral("--show-scope"),
                         QStringLiteral("--show-origin"), QStringLiteral("--no-includes"), QStringLiteral("-z")},
                        timeoutSeconds);
                QList<ConfigEntry> entries = parseConfigList(own.stdoutText.toUtf8(), true);
                for (ConfigEntry& entry : entries)
                    entry.scope = QStringLiteral("local"); // git says "command" for a file it was given
                if (own.exitCode == 0 && !configurationInside(entries, inside)) {
                    preparation.verdict = Verdict::outside;
                    return preparation;
                }
            }
        }
        preparation.verdict = Verdict::failed;
        preparation.failure = listing;
        // A listing stopped at its time-out has nothing to say of its own.
        if (listing.timedOut)
            preparation.failure.stderrText =
                QStringLiteral("fatal: ") + GitCommand::failureText(QStringLiteral("config"), listing, timeoutSeconds);
        return preparation;
    }
    const QList<ConfigEntry> entries = parseConfigList(listing.stdoutText.toUtf8(), true);
    preparation.entries = entries;
    // An included file outside the roots would answer for this repository (its remotes, say).
    if (!configurationInside(entries, inside)) {
        preparation.verdict = Verdict::outside;
        return preparation;
    }
    const Neutralization neutral = neutralize(entries);
    if (neutral.refusedKey) {
        preparation.verdict = Verdict::refused;
        preparation.refusedKey = neutral.refusedKey;
        return preparation;
    }
    prepared.config = neutral.config;

    // Where git itself finds the folders, asked before core.worktree is applied below and compared
    // with that afterwards: the folders a confirmed action writes in are judged as git reads them.
    std::optional<AgentGitOwnFolders::Resolved> resolvedByGit;
    if (reach == Reach::network) {
        Prepared discovery = prepared;
        discovery.discover = true;
        discovery.reach = Reach::local;
        const ShellResult where = run(discovery, AgentGitOwnFolders::revParseArguments(), timeoutSeconds);
        if (where.exitCode != 0) {
            // git refuses the repository itself (an unknown extension, no work tree): its words
            // say why, and no confirmation would change them.
            preparation.verdict = Verdict::notOwnFolders;
            preparation.failure = stepFailure(QStringLiteral("asking git where the repository's folders are"),
                                              QStringLiteral("rev-parse"), where, timeoutSeconds);
            return preparation;
        }
        resolvedByGit = AgentGitOwnFolders::parseRevParse(where.stdoutText);
    }

    // git reads core.bare and core.worktree from the repository's configuration, not for a linked
    // worktree, and honours core.worktree even where the ".git" folder was found elsewhere.
    if (prepared.location.gitDir == prepared.location.commonDir) {
        std::optional<bool> bare;
        std::optional<QString> workTree;
        for (const ConfigEntry& entry : entries) {
            if (!isRepositoryScope(entry.scope))
                continue;
            if (entry.key == QLatin1String("core.bare"))
                bare = isTrue(entry.value);
            else if (entry.key == QLatin1String("core.worktree"))
                workTree = entry.value.value_or(QString());
        }
        if (workTree) {
            const QString resolved = AllowedRoots::canonical(
                workTree->startsWith(QLatin1Char('/')) ? *workTree
                                                       : prepared.location.gitDir + QLatin1Char('/') + *workTree);
            if (!AgentGitLocation::isInside(resolved, inside)) {
                preparation.verdict = Verdict::outside;
                return preparation;
            }
            prepared.location.workTree = resolved;
            if (!pinOrRefuse(pins->workTree, resolved))
                return preparation;
        }
        if (bare.value_or(false)) {
            prepared.location.workTree.clear();
            pins->unpin(pins->workTree);
        }
    }

    if (reach == Reach::network) {
        AgentGitOwnFolders::Judgement& judged = preparation.ownFolders;
        const AgentGitOwnFolders::Resolved ours{prepared.location.gitDir, prepared.location.commonDir,
                                                prepared.location.workTree};
        if (found.location.workTree.isEmpty())
            judged.reason = QStringLiteral("git finds no work tree for it");
        else if (!resolvedByGit)
            judged.reason = QStringLiteral("git names its folders in a form Tarnwick cannot read back");
        else if (resolvedByGit->gitDir != ours.gitDir || resolvedByGit->commonDir != ours.commonDir ||
                 resolvedByGit->workTree != ours.workTree)
            judged.reason = QStringLiteral("git takes its git folder to be ") + resolvedByGit->gitDir +
                            QStringLiteral(", its common folder ") + resolvedByGit->commonDir +
                            QStringLiteral(" and its work tree ") + resolvedByGit->workTree +
                            QStringLiteral(", not the folders its files name");
        else
            judged = AgentGitOwnFolders::judge(found.location.workTree, *resolvedByGit);
        if (!judged.own) {
            preparation.verdict = Verdict::notOwnFolders;
            return preparation;
        }
        prepared.own = judged.own;

        const LocalTransport transport =
            localTransport(entries, AgentGitLocation::currentBranch(pins->view(prepared.location)));
        prepared.config += transport.config;
        // The transports a network command may use, by name: a remote helper that the repository
        // names (remote.<name>.vcs, a "<helper>::" URL, a protocol.<name>.allow of its own) is not
        // among them. The variable outranks every protocol.*.allow; the user's own list narrows it.
        QStringList allowed{QStringLiteral("https"), QStringLiteral("ssh"), QStringLiteral("git")};
        if (transport.fileAllowed)
            allowed.append(QStringLiteral("file"));
        if (qEnvironmentVariableIsSet("GIT_ALLOW_PROTOCOL")) {
            const QStringList user = qEnvironmentVariable("GIT_ALLOW_PROTOCOL").split(QLatin1Char(':'));
            allowed.removeIf([&](const QString& name) { return !user.contains(name); });
        }
        prepared.allowedProtocols = allowed.join(QLatin1Char(':'));
        // From here on, this repository's git (the remote's URLs, the action itself) reads what was
        // checked above.
        QString failure;
        prepared.snapshot = ConfigSnapshot::take(*pins, entries, failure);
        if (!prepared.snapshot) {
            preparation.verdict = Verdict::failed;
            preparation.failure = notRun(failure);
            return preparation;
        }
    }
    preparation.verdict = Verdict::ready;
    return preparation;
}

ShellResult run(const Prepared& prepared, const QStringList& args, double timeoutSeconds, qsizetype stdoutLimit,
                qsizetype outputFieldLimit)
{
    ShellEnvironment env = environment(prepared.allowedRoot, prepared.reach);
    env.stdoutLimit = stdoutLimit;
    env.outputFieldLimit = outputFieldLimit;
    if (const PinnedFolders* pins = prepared.pinned.get(); pins && pins->gitDir >= 0) {
        env.inheritedFds = pins->descriptors();
        // The work tree's top, where git would otherwise chdir by name; with no work tree the git
        // folder itself.
        env.workingFolderFd = pins->workTree >= 0 ? pins->workTree : pins->gitDir;
        if (!prepared.discover) {
            env.set.append({QStringLiteral("GIT_DIR"), PinnedFolders::path(pins->gitDir)});
            if (prepared.snapshot) {
                env.inheritedFds.append(prepared.snapshot->folder());
                env.set.append({QStringLiteral("GIT_COMMON_DIR"), PinnedFolders::path(prepared.snapshot->folder())});
            } else if (pins->commonDir >= 0)
                env.set.append({QStringLiteral("GIT_COMMON_DIR"), PinnedFolders::path(pins->commonDir)});
            // With no work tree git would take the working folder as one; this is git's own way to say none.
            if (pins->workTree >= 0)
                env.set.append({QStringLiteral("GIT_WORK_TREE"), PinnedFolders::path(pins->workTree)});
            else
                env.set.append({QStringLiteral("GIT_IMPLICIT_WORK_TREE"), QStringLiteral("0")});
        }
    }
    if (prepared.allowedProtocols)
        env.set.append({QStringLiteral("GIT_ALLOW_PROTOCOL"), *prepared.allowedProtocols});
    // In the environment rather than as "-c key=value": a subsection may hold "=", which "-c"
    // would split at. git passes these on to every git it starts, as it does "-c".
    if (!prepared.config.isEmpty()) {
        env.set.append({QStringLiteral("GIT_CONFIG_COUNT"), QString::number(prepared.config.size())});
        for (qsizetype i = 0; i < prepared.config.size(); ++i) {
            env.set.append({QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), prepared.config[i].first});
            env.set.append({QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), prepared.config[i].second});
        }
    }
    // The work tree is the one folder git goes to by name (see WorkTreeHold): the way to it is
    // watched while git runs, and an answer given while it changed is dropped.
    std::optional<WorkTreeHold> watch;
    const PinnedFolders* pins = prepared.pinned.get();
    const QString& workTree = prepared.location.workTree;
    const auto stillThere = [&] { return currentPathOf(pins->workTree) == workTree; };
    if (pins && pins->workTree >= 0) {
        watch.emplace(workTree, outermostRootHolding(workTree, prepared.physicalRoots));
        if (!watch->failure().isEmpty())
            return notRun(QStringLiteral("fatal: cannot watch the way to the work tree ") + workTree +
                          QStringLiteral(": ") + watch->failure());
        if (!watch->armed() || !stillThere())
            return notRun(QStringLiteral("fatal: the work tree cannot be held in place: ") + workTree);
    }
    std::unique_ptr<Landlock::Ruleset> boundary;
    if (kernelBoundary().available) {
        QString problem;
        boundary = boundaryFor(prepared, problem);
        if (!boundary)
            return notRun(QStringLiteral("fatal: the file-system boundary for git cannot be built: ") + problem);
        env.landlockRuleset = boundary->fd();
    }
    ShellResult result = Shell::run(executable, fixedOptions(prepared.reach) + args, env, prepared.cwd, std::nullopt,
                                    GitCommand::timeoutWithinCeiling(timeoutSeconds));
    if (watch && (!watch->intact() || !stillThere()))
        return notRun(QStringLiteral("fatal: the way to the work tree changed while git ran: ") + workTree);
    return result;
}

RemoteTarget remoteTarget(const Preparation& preparation, const QString& name, bool push, double timeoutSeconds)
{
    RemoteTarget target;
    target.name = name;
    if (target.name.isEmpty()) {
        const Prepared& prepared = preparation.prepared;
        const QString branch = AgentGitLocation::currentBranch(
            prepared.pinned ? prepared.pinned->view(prepared.location) : prepared.location);
        const QString key = QStringLiteral("branch.") + branch + QStringLiteral(".remote");
        for (const ConfigEntry& entry : preparation.entries)
            if (!branch.isEmpty() && entry.key == key && entry.value) {
                target.name = *entry.value; // the last one counts, as for git
                target.namedBy = key;
            }
        if (target.name.isEmpty()) {
            target.name = QStringLiteral("origin");
            target.namedBy.clear();
        }
    }
    Prepared reader = preparation.prepared;
    reader.reach = Reach::local;
    QStringList args{QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("--all")};
    if (push)
        args.append(QStringLiteral("--push"));
    args << QStringLiteral("--end-of-options") << target.name;
    const ShellResult urls = run(reader, args, timeoutSeconds);
    if (urls.exitCode == 0)
        for (const QString& line : urls.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            target.urls.append(line);
    // git answers 2 for a name it knows no remote by; anything else means it could not read the
    // repository (an unknown repository extension, say), and no command there would run either.
    else if (urls.exitCode != 2 || urls.timedOut)
        target.failure =
            stepFailure(QStringLiteral("reading the URL of the remote '") + target.name + QLatin1Char('\''),
                        QStringLiteral("remote get-url"), urls, timeoutSeconds);
    target.resolved = !target.urls.isEmpty();
    if (target.urls.isEmpty())
        target.urls.append(target.name);
    return target;
}

namespace {

// Whether the local remote at `url`, located at `located` and prepared as `other`, passes the bounds
// and the own-folder rule its git at the other end works under; if not, `answer` says why.
bool localRemoteIsOwn(const QString& url, const AgentGitLocation::Location& located, const Preparation& other,
                      LocalRemotes& answer, double timeoutSeconds)
{
    const QString named = QStringLiteral("the local remote ") + url;
    const auto refuse = [&](const QString& code, const QString& why) {
        answer.refusalCode = code;
        answer.refusal = why;
        return false;
    };
    // git's words, named for the remote they are about.
    const auto gitSays = [&](const ShellResult& result) {
        QString text = (result.stderrText.isEmpty() ? result.stdoutText : result.stderrText).trimmed();
        if (text.startsWith(QLatin1String("fatal: ")))
            text = text.mid(7);
        return refuse(QStringLiteral("error"), QStringLiteral("fatal: ") + named + QStringLiteral(": ") + text);
    };
    switch (other.verdict) {
    case Verdict::ready:
        break;
    case Verdict::tooLarge:
    case Verdict::notOwned:
    case Verdict::failed:
    case Verdict::notOwnFolders:
        return gitSays(other.failure);
    case Verdict::notARepository:
        return refuse(QStringLiteral("error"), QStringLiteral("fatal: ") + named + QStringLiteral(" is no repository"));
    case Verdict::outside:
    case Verdict::refused:
        return true; // answered by the caller
    }
    // Where git at that end finds its folders, judged by the rule the acting repository's are:
    // asked from the folder its ".git" lies in (a URL may name that ".git" itself), or from the git
    // folder of a bare repository, as the other end finds them.
    const Prepared& there = other.prepared;
    QString holder = located.workTree;
    if (holder.isEmpty() && located.gitDir.endsWith(QLatin1String("/.git")))
        holder = located.gitDir.chopped(5);
    const bool bare = holder.isEmpty();
    AgentGitOwnFolders::Judgement judged;
    if (bare && !there.location.workTree.isEmpty()) {
        judged.reason = named + QStringLiteral(": core.worktree gives the bare repository ") + there.location.gitDir +
                        QStringLiteral(" the work tree ") + there.location.workTree;
        judged.intoAnother = true;
        return refuse(QStringLiteral("dangerous_blocked"), judged.hint());
    }
    AgentGitLocation::Location expected = there.location;
    if (!bare && expected.workTree.isEmpty())
        expected.workTree = holder;
    Prepared discovery = there;
    discovery.discover = true;
    discovery.location = located;
    discovery.location.workTree = holder;
    const auto pins = std::make_shared<PinnedFolders>();
    discovery.pinned = pins;
    if (pins->pin(pins->gitDir, located.gitDir) != PinnedFolders::Pin::pinned ||
        (!bare && pins->pin(pins->workTree, holder) != PinnedFolders::Pin::pinned)) {
        answer.inside = false;
        return false;
    }
    const ShellResult where = run(discovery, AgentGitOwnFolders::revParseArguments(bare), timeoutSeconds);
    if (where.exitCode != 0)
        return gitSays(where);
    const std::optional<AgentGitOwnFolders::Resolved> byGit = AgentGitOwnFolders::parseRevParse(where.stdoutText, bare);
    if (!byGit)
        judged.reason = QStringLiteral("git names its folders in a form Tarnwick cannot read back");
    else if (byGit->gitDir != expected.gitDir || byGit->commonDir != expected.commonDir ||
             byGit->workTree != expected.workTree)
        judged.reason = QStringLiteral("git takes its git folder to be ") + byGit->gitDir +
                        QStringLiteral(", its common folder ") + byGit->commonDir +
                        QStringLiteral(" and its work tree ") +
                        (byGit->workTree.isEmpty() ? QStringLiteral("none") : byGit->workTree) +
                        QStringLiteral(", not the folders its files name");
    else
        judged = AgentGitOwnFolders::judge(bare ? located.gitDir : holder, *byGit);
    if (!judged.own) {
        judged.reason = named + QStringLiteral(": ") + judged.reason;
        return refuse(QStringLiteral("dangerous_blocked"), judged.hint());
    }
    return true;
}

} // namespace

LocalRemotes checkLocalRemotes(const QStringList& urls, Prepared& prepared, bool writes, double timeoutSeconds)
{
    LocalRemotes answer;
    // git resolves a relative path from its working folder: the work tree's top, else the git folder.
    const QString base = prepared.location.workTree.isEmpty() ? prepared.location.gitDir : prepared.location.workTree;
    QList<std::pair<QString, QString>> otherConfig;
    QStringList denyCurrentBranch; // as each receiving end has it
    for (const QString& url : urls) {
        if (!isLocalURL(url))
            continue;
        const QString folder = localURLFolder(url, base);
        // /proc/self means the application here and git there: a path through /proc is never
        // judged here on git's behalf.
        if (folder.isEmpty() || leadsThroughProc(folder)) {
            answer.inside = false;
            return answer;
        }
        // The other end tries these spellings of the path in turn; each one that exists must be inside.
        for (const char* suffix : {"/.git", "", ".git/.git", ".git"}) {
            const QString candidate = folder + QLatin1String(suffix);
            if (!QFileInfo::exists(candidate))
                continue;
            const QString resolved = AllowedRoots::canonical(candidate);
            if (resolved.isEmpty() || !AgentGitLocation::isInside(resolved, prepared.physicalRoots)) {
                answer.inside = false;
                return answer;
            }
            const AgentGitLocation::Found found = AgentGitLocation::locate(resolved, prepared.physicalRoots);
            if (found.outcome == AgentGitLocation::Outcome::outside ||
                (found.outcome == AgentGitLocation::Outcome::found &&
                 !AgentGitLocation::storageInside(found.location, prepared.physicalRoots))) {
                answer.inside = false;
                return answer;
            }
            if (found.outcome != AgentGitLocation::Outcome::found)
                continue;
            // The git at that end reads its own configuration, none of ours but what its command line says.
            const Preparation other = prepare(resolved, prepared.physicalRoots, Reach::local, timeoutSeconds);
            if (other.verdict == Verdict::outside) {
                answer.inside = false;
                return answer;
            }
            if (other.verdict == Verdict::refused) {
                answer.refusedKey = other.refusedKey;
                return answer;
            }
            if (!localRemoteIsOwn(url, found.location, other, answer, timeoutSeconds))
                return answer;
            for (const auto& setting : other.prepared.config)
                if (!otherConfig.contains(setting))
                    otherConfig.append(setting);
            if (writes) {
                const ReceivingEnd receiving = receivingEnd(other.prepared, timeoutSeconds);
                if (receiving.updatesWorkTree) {
                    answer.updatesWorkTree = other.prepared.location.workTree.isEmpty()
                                                 ? other.prepared.location.gitDir
                                                 : other.prepared.location.workTree;
                    return answer;
                }
                denyCurrentBranch.append(receiving.denyCurrentBranch);
            }
            if (writes && other.prepared.pinned)
                prepared.otherWritable.append(other.prepared.pinned);
        }
    }
    // The other end's own settings as checked, then ours, which outrank them. Where the checked ends
    // do not agree on what a push into their checked-out branch does, it is refused.
    QList<std::pair<QString, QString>> settings = otherConfig + otherEndSettings();
    denyCurrentBranch.removeDuplicates();
    if (denyCurrentBranch.size() == 1)
        settings.append({QStringLiteral("receive.denyCurrentBranch"), denyCurrentBranch.first()});
    for (auto& [key, value] : prepared.config) {
        if (key.endsWith(QLatin1String(".uploadpack")))
            value = otherEnd("upload-pack", settings);
        else if (key.endsWith(QLatin1String(".receivepack")))
            value = otherEnd("receive-pack", settings);
    }
    return answer;
}

Run run(const QString& repoPath, const QStringList& args, Reach reach, const QString& allowedRoot,
        double timeoutSeconds)
{
    const Preparation preparation = prepare(repoPath, {allowedRoot}, reach, timeoutSeconds);
    switch (preparation.verdict) {
    case Verdict::ready:
        return {run(preparation.prepared, args, timeoutSeconds), std::nullopt, false};
    case Verdict::refused:
        return {ShellResult{}, preparation.refusedKey, false};
    case Verdict::failed:
    case Verdict::tooLarge:
    case Verdict::notOwned:
        return {preparation.failure, std::nullopt, false};
    case Verdict::notOwnFolders:
        if (preparation.ownFolders.reason.isEmpty())
            return {preparation.failure, std::nullopt, false};
        return {notRun(QStringLiteral("fatal: ") + preparation.ownFolders.hint()), std::nullopt, false};
    case Verdict::outside:
        return {notRun(QStringLiteral("fatal: the repository lies outside the allowed folders")), std::nullopt, true};
    case Verdict::notARepository:
        break;
    }
    return {notRun(QStringLiteral("fatal: not a git repository")), std::nullopt, false};
}

} // namespace AgentGit
