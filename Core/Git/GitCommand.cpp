/*
 * Runs git for the scanner and for discovery with fixed safety options and an environment stripped
 * of secret-looking variables, with every time-out capped by a shared ceiling. Where the kernel
 * has Landlock, git also runs under GitBoundary's ruleset. Configuration is read by one "config
 * --get-regexp" call, whose NUL-separated output parseConfig splits into keys and values.
 * statusGuard turns the filter driver names found there, and those of checked-out submodules
 * gathered recursively through the gitlinks that ls-files lists, into --config-env options that
 * empty each driver's settings.
 */
#include "GitCommand.h"

#include "GitBoundary.h"
#include "Util/CancelToken.h"
#include "Util/Log.h"
#include "Util/PathHelpers.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace GitCommand {

namespace {

// Each emptied driver setting takes its value from this variable: unlike "-c", "--config-env"
// cuts at the last "=", so a driver whose name holds "=" is emptied too.
constexpr char emptyVariable[] = "TARNWICK_GIT_EMPTY";
// In seconds; readScanConfig also reports this value as the time-out when config does not answer.
constexpr double configTimeout = 15;
constexpr double listTimeout = 20;
// Submodules inside submodules are followed this deep; deeper ones are not entered.
constexpr int submoduleDepthLimit = 4;

// One --config-env option is made per driver and per setting here, so a guard for two drivers
// holds eight options.
const char* const driverSettings[] = {"clean", "smudge", "process", "required"};

QString gitArg(const char* text)
{
    return QString::fromLatin1(text);
}

// Reads at most the first 4096 bytes, and only from a regular file; a FIFO or device gives empty
// content, and O_NONBLOCK keeps even the open of a FIFO from waiting. None only when the file
// cannot be opened.
std::optional<QByteArray> smallFileContent(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        content.resize(4096);
        const ssize_t n = ::read(fd, content.data(), static_cast<size_t>(content.size()));
        // A failed read (-1) leaves empty content rather than a negative size.
        content.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return content;
}

// `text` as a path: absolute as it is, else below `base`.
QByteArray pathBelow(const QByteArray& base, const QByteArray& text)
{
    // With base "/r", "modules/a" becomes "/r/modules/a", while "/x/a" stays as it is.
    return text.startsWith('/') ? text : base + '/' + text;
}

bool isIrregular(const QByteArray& path)
{
    struct stat st {};
    // stat follows links, so a link to a FIFO counts as irregular; a missing file does not.
    return ::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Anchored at both ends and matched against lower-cased keys. It picks driver settings, submodule
// and remote URLs, everything under remote.origin, and insteadOf rewrites.
constexpr char scanConfigPattern[] = "^(filter\\..*\\.(clean|smudge|process|required)|submodule\\..*\\.url|remote\\..*"
                                     "\\.url|remote\\.origin\\..*|url\\..*\\.insteadof)$";

// The paths of the gitlinks in the index of `folder`.
std::optional<QStringList> gitlinks(const QString& folder)
{
    // --stage prints "mode object stage<TAB>path", and -z ends each entry with NUL, so paths
    // holding newlines stay whole.
    const ShellResult r = run(folder, {gitArg("ls-files"), gitArg("-z"), gitArg("--stage")}, listTimeout);
    if (r.exitCode != 0)
        return std::nullopt;
    QStringList paths;
    for (QStringView entry : QStringView(r.stdoutText).tokenize(u'\0', Qt::SkipEmptyParts)) {
        const qsizetype tab = entry.indexOf(u'\t');
        // Mode 160000 marks a gitlink; a path listed in several stages during a merge is kept
        // once.
        if (tab > 0 && entry.startsWith(u"160000 ") && !paths.contains(entry.mid(tab + 1)))
            paths.append(entry.mid(tab + 1).toString());
    }
    return paths;
}

bool hasSubmodules(const QString& folder, const QList<ConfigEntry>& config)
{
    for (const ConfigEntry& entry : config) {
        if (entry.key.startsWith(QLatin1String("submodule.")))
            return true;
    }
    // Even without any submodule setting, a .gitmodules file in the work tree (a leading "~"
    // expanded) still counts.
    return exists(PathHelpers::expandTilde(folder) + QStringLiteral("/.gitmodules"));
}

void addDriverNames(const QList<ConfigEntry>& config, QSet<QString>& names)
{
    for (const QString& name : filterDriverNames(config))
        names.insert(name);
}

// Adds the driver names of the checked-out submodules of `folder` (and of theirs) to `names`;
// false when one of them could not be vetted.
bool collectSubmoduleDriverNames(const QString& folder, int depth, QSet<QString>& names)
{
    // Too deep counts as not vetted, so status is kept out of submodules altogether.
    if (depth >= submoduleDepthLimit)
        return false;
    const std::optional<QStringList> links = gitlinks(folder);
    if (!links)
        return false;
    const QString root = PathHelpers::expandTilde(folder);
    for (const QString& link : *links) {
        const QString sub = root + QLatin1Char('/') + link;
        if (!exists(sub + QStringLiteral("/.git")))
            continue; // not checked out: status has nothing to look at
        // A submodule whose repository files could block git is not read at all.
        if (irregularRepositoryFile(sub))
            return false;
        const std::optional<QList<ConfigEntry>> config = readScanConfig(sub);
        if (!config)
            return false;
        addDriverNames(*config, names);
        // Recurses one level deeper; a call at depth 4 returns false at once.
        if (hasSubmodules(sub, *config) && !collectSubmoduleDriverNames(sub, depth + 1, names))
            return false;
    }
    return true;
}

} // namespace

QStringList safetyOptions()
{
    return {gitArg("--no-optional-locks"),  gitArg("-c"), gitArg("core.fsmonitor=false"),        gitArg("-c"),
            gitArg("core.quotePath=false"), gitArg("-c"), gitArg("log.showSignature=false"),     gitArg("-c"),
            gitArg("protocol.allow=never"), gitArg("-c"), gitArg("i18n.logOutputEncoding=UTF-8")};
}

bool isSecretVariable(QByteArrayView name)
{
    // Compared in upper case, so "my_api_key" and "Db_Password" match, while "TOKENS" does not.
    const QByteArray upper = name.toByteArray().toUpper();
    return upper == "GITHUB_TOKEN" || upper == "GH_TOKEN" || upper.endsWith("_TOKEN") || upper.endsWith("_API_KEY") ||
           upper.contains("SECRET") || upper.contains("PASSWORD");
}

const ShellEnvironment& environment()
{
    // Built on the first call and shared afterwards; the empty variable gives each --config-env
    // driver option its empty value.
    static const ShellEnvironment changes{
        .removed = {},
        // Set and empty: no transport is allowed, whatever the configuration says.
        .set = {{QStringLiteral("GIT_ALLOW_PROTOCOL"), QString()}, {QString::fromLatin1(emptyVariable), QString()}},
        .drops = &isSecretVariable,
        .inheritedFds = {},
        .workingFolderFd = -1,
        .landlockRuleset = -1,
        .endsWithApplication = true};
    return changes;
}

ShellResult run(const QString& folder, const QStringList& args, double timeoutSeconds)
{
    return run(folder, {}, args, timeoutSeconds);
}

namespace {

// Infinity for none; read by every scanning thread.
std::atomic<double> timeoutCeiling = std::numeric_limits<double>::infinity();

} // namespace

std::optional<double> setTimeoutCeiling(std::optional<double> seconds)
{
    // None is stored as infinity. Setting 5 after none returns none, and setting none afterwards
    // returns 5.
    const double previous = timeoutCeiling.exchange(seconds.value_or(std::numeric_limits<double>::infinity()));
    return std::isinf(previous) ? std::nullopt : std::optional(previous);
}

double timeoutWithinCeiling(double seconds)
{
    // With a 30 s ceiling, a 20 s request stays 20 and a 60 s one becomes 30; with none, the
    // minimum against infinity keeps the request.
    return std::min(seconds, timeoutCeiling.load());
}

QString failureText(const QString& command, const ShellResult& result, double timeoutSeconds)
{
    const QString git = QStringLiteral("git ") + command;
    if (result.timedOut)
        return git + QStringLiteral(" timed out after ") + QString::number(timeoutWithinCeiling(timeoutSeconds)) +
               QStringLiteral(" s");
    const QString said = result.stderrText.trimmed();
    if (!said.isEmpty())
        return git + QStringLiteral(" failed: ") + said;
    return git + QStringLiteral(" failed with exit status ") + QString::number(result.exitCode);
}

namespace {

// Whether git could be started at all is told once each time it changes: a git that cannot be
// started fails every repository alike, and the scans report each of them.
void noteWhetherStarted(const ShellResult& result)
{
    static std::atomic<bool> failing = false;
    // Exit code -1 without a time-out or a cancellation counts as a failed start. Through
    // exchange, only a change between starting and not starting is logged.
    const bool notStarted = result.exitCode == -1 && !result.timedOut && !CancelToken::currentCancelled();
    if (notStarted && !failing.exchange(true))
        qCWarning(Log::app).noquote() << "git cannot be started:" << result.stderrText.trimmed()
                                      << "- repositories keep the figures of their last scan until it can";
    else if (!notStarted && result.exitCode != -1 && failing.exchange(false))
        qCInfo(Log::app).noquote() << "git starts again";
}

} // namespace

ShellResult run(const QString& folder, const QStringList& options, const QStringList& args, double timeoutSeconds,
                qsizetype outputFieldLimit, qsizetype stdoutLimit)
{
    // Computed once for the process.
    static const QStringList prefix = safetyOptions();
    timeoutSeconds = timeoutWithinCeiling(timeoutSeconds);
    ShellEnvironment confined = environment();
    confined.outputFieldLimit = outputFieldLimit;
    confined.stdoutLimit = stdoutLimit;
    // Under the kernel's boundary too, when it has one: a program that a configuration changed
    // after our reading of it names still does not start.
    if (Landlock::abi() == 0) {
        // Without Landlock, git runs with the options alone.
        ShellResult result =
            Shell::run(executable, prefix + options + args, confined, folder, std::nullopt, timeoutSeconds);
        noteWhetherStarted(result);
        return result;
    }
    // At most two starts; the second pass has retried set.
    for (bool retried = false;; retried = true) {
        QString problem;
        const std::shared_ptr<const Landlock::Ruleset> rules = GitBoundary::scannerRules(&problem);
        if (!rules) {
            // With no ruleset, git is not started; the result mimics a failed start (exit code -1)
            // so that it is reported as one.
            ShellResult refused{QString(),
                                QStringLiteral("fatal: the file-system boundary for git cannot be built: ") + problem +
                                    u'\n',
                                -1, false};
            noteWhetherStarted(refused);
            return refused;
        }
        confined.landlockRuleset = rules->fd();
        ShellResult result =
            Shell::run(executable, prefix + options + args, confined, folder, std::nullopt, timeoutSeconds);
        // git was replaced between the look at its file and its start (an upgrade under way): the
        // rules held the old file. Once more with rules for the new one.
        if (!retried && result.exitCode == -1 && !result.timedOut && GitBoundary::scannerRules() != rules)
            continue;
        noteWhetherStarted(result);
        return result;
    }
}

QList<ConfigEntry> parseConfig(const QString& output)
{
    QList<ConfigEntry> entries;
    for (QStringView record : QStringView(output).tokenize(u'\0', Qt::SkipEmptyParts)) {
        // Each record is a key, a newline and a value; a key alone is a setting written without
        // "=". "filter.lfs.clean\ngit-lfs clean" gives that key and the value "git-lfs clean".
        const qsizetype newline = record.indexOf(u'\n');
        if (newline < 0)
            entries.append({record.toString(), std::nullopt});
        else
            entries.append({record.left(newline).toString(), record.mid(newline + 1).toString()});
    }
    return entries;
}

std::optional<QList<ConfigEntry>> readScanConfig(const QString& folder, std::optional<double>* timedOutAfter)
{
    const ShellResult r =
        run(folder, {}, {gitArg("config"), gitArg("-z"), gitArg("--get-regexp"), gitArg(scanConfigPattern)},
            configTimeout, 0, scanConfigLimit);
    if (timedOutAfter)
        *timedOutAfter = r.timedOut ? std::optional(configTimeout) : std::nullopt;
    // Checked before the exit code, so an overlong listing is logged instead of passing as a plain
    // failure.
    if (r.outputCut) {
        qCInfo(Log::app).noquote() << "Not reading the settings of" << folder << "as they list more than"
                                   << scanConfigLimit << "bytes";
        return std::nullopt;
    }
    // 1 only says that nothing matched.
    if (r.exitCode != 0 && r.exitCode != 1)
        return std::nullopt;
    return parseConfig(r.stdoutText);
}

QStringList filterDriverNames(const QList<ConfigEntry>& config)
{
    QStringList names;
    for (const ConfigEntry& entry : config) {
        const QString& key = entry.key;
        const qsizetype lastDot = key.lastIndexOf(u'.');
        // "filter." is seven characters. For "filter.lfs.clean" the last dot sits at 10, giving
        // "lfs", and a name may hold dots, as only the last one splits. "filter.x" (last dot at 6)
        // and "filter..clean" (at 7) give no name.
        if (!key.startsWith(QLatin1String("filter.")) || lastDot <= 7)
            continue;
        const QString name = key.mid(7, lastDot - 7);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

StatusGuard statusGuard(const QString& folder)
{
    const std::optional<QList<ConfigEntry>> config = readScanConfig(folder);
    // Unreadable configuration gives the default guard, whose complete is false.
    return config ? statusGuard(folder, *config) : StatusGuard{};
}

StatusGuard statusGuard(const QString& folder, const QList<ConfigEntry>& config)
{
    StatusGuard guard;
    // Complete even when submodules cannot be vetted; entersSubmodules then stays false instead.
    guard.complete = true;
    QSet<QString> names;
    addDriverNames(config, names);
    // Names gathered before a submodule failed stay in the set and are emptied too.
    guard.entersSubmodules = hasSubmodules(folder, config) && collectSubmoduleDriverNames(folder, 0, names);
    QStringList sorted(names.begin(), names.end());
    // Sorted because QSet's order is not fixed, so the options come out alike on every call.
    sorted.sort();
    for (const QString& name : sorted) {
        // Driver "lfs" yields "--config-env=filter.lfs.clean=" followed by the empty variable's
        // name, and likewise for smudge, process and required.
        for (const char* setting : driverSettings)
            guard.options << QStringLiteral("--config-env=filter.%1.%2=%3")
                                 .arg(name, QLatin1String(setting), QLatin1String(emptyVariable));
    }
    return guard;
}

std::optional<QString> irregularRepositoryFile(const QString& workTree)
{
    const QByteArray root = QFile::encodeName(PathHelpers::expandTilde(workTree));
    const QByteArray dotGit = root + "/.git";
    struct stat st {};
    // No .git at all gives none.
    if (::stat(dotGit.constData(), &st) != 0)
        return std::nullopt;
    QByteArray gitDir = dotGit;
    if (S_ISREG(st.st_mode)) {
        // A linked worktree or a submodule: ".git" names the real folder.
        const QByteArray content = smallFileContent(dotGit).value_or(QByteArray());
        // A .git file without a "gitdir: " line is left to git.
        if (!content.startsWith("gitdir: "))
            return std::nullopt;
        // The text after the eight-character prefix, trimmed; a relative gitdir is taken below the
        // work tree.
        gitDir = pathBelow(root, content.mid(8).trimmed());
    } else if (!S_ISDIR(st.st_mode)) {
        // A .git that is neither file nor folder, such as a FIFO, is itself reported.
        return QFile::decodeName(dotGit);
    }
    QByteArrayList files{gitDir + "/HEAD", gitDir + "/config", gitDir + "/index"};
    // A linked worktree's commondir names the shared repository, relative to gitDir, whose config
    // git reads as well.
    if (const auto common = smallFileContent(gitDir + "/commondir"); common && !common->trimmed().isEmpty())
        files.append(pathBelow(gitDir, common->trimmed()) + "/config");
    for (const QByteArray& file : files) {
        // Missing files pass; the first one present that is not a regular file is reported.
        if (isIrregular(file))
            return QFile::decodeName(file);
    }
    return std::nullopt;
}

} // namespace GitCommand
