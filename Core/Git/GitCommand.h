#pragma once

#include "Util/Shell.h"

#include <QString>
#include <QStringList>

#include <optional>

// Every git command of the scanner and of discovery goes through here. Discovery hands us
// repositories nobody vetted, and their own configuration must neither run programs nor change
// the user's repository behind their back:
// - core.fsmonitor=false: a repository's config could name any program as its fsmonitor hook,
//   which "status" would run;
// - log.showSignature=false: with it, "log" runs the configured gpg.program on signed commits;
// - no transport at all (protocol.allow=never, and GIT_ALLOW_PROTOCOL empty, which also beats a
//   repository's own protocol.<name>.allow): a partial clone missing an object would otherwise
//   fetch it, running the repository's remote.<name>.uploadpack or core.sshCommand. Scans never
//   need the network;
// - --no-optional-locks (what GIT_OPTIONAL_LOCKS=0 does): "status" must not rewrite the index
//   while the user's own git works in the same repository;
// - core.quotePath=false: names with non-ASCII characters come out as they are, not as octal
//   escapes that no longer name a file;
// - i18n.logOutputEncoding=UTF-8: a repository asking for another output encoding would hand us
//   commit texts we cannot read.
// These options reach the git processes git itself starts (a submodule's status, a fetch), as
// command-line configuration outranks every configuration file. Filter drivers are named by the
// repository, so "status" gets statusGuard()'s options besides. Children never see the tokens of
// the application's environment. Callers put "--end-of-options" before any value that could
// begin with "-".
namespace GitCommand {

inline const QString executable = QStringLiteral("/usr/bin/git");

// The options placed before the subcommand.
QStringList safetyOptions();

// The environment of every git child: the application's, without secrets, and with the variables
// the safety options rely on.
const ShellEnvironment& environment();

// Variables that may hold a secret (GITHUB_TOKEN, GH_TOKEN, any *_TOKEN, *_API_KEY, ...).
bool isSecretVariable(QByteArrayView name);

// Runs git with the safety options, then `options`, then `args` in `folder` (a leading "~"
// expanded), without standard input. A step has succeeded only when exitCode is 0.
ShellResult run(const QString& folder, const QStringList& args, double timeoutSeconds);
// `outputFieldLimit` cuts each field of the output as it is read (ShellEnvironment::outputFieldLimit);
// with `stdoutLimit` git is ended once it has printed more than that many bytes
// (ShellResult::outputCut).
ShellResult run(const QString& folder, const QStringList& options, const QStringList& args, double timeoutSeconds,
                qsizetype outputFieldLimit = 0, qsizetype stdoutLimit = -1);

// The longest any git command may take, whatever time-out its caller gives (the agent's git
// commands keep to it too); none (the default, and all the program itself ever uses) leaves every
// caller's own. A test whose repository makes git hang sets a short one, so that the hang is cut
// off in seconds rather than at a scan's real time-outs. Returns the ceiling it replaces.
std::optional<double> setTimeoutCeiling(std::optional<double> seconds);
// `seconds`, or the ceiling when that is shorter: the time-out a git command is actually given.
double timeoutWithinCeiling(double seconds);

// Why the git command `command` ("for-each-ref") run with `timeoutSeconds` did not succeed: its
// time-out as the command was given it ("git for-each-ref timed out after 20 s"), else git's own
// complaint, else its exit status.
QString failureText(const QString& command, const ShellResult& result, double timeoutSeconds);

// One setting of "config -z --get-regexp": the key as git prints it (section and name in lower
// case) and its value, none for a setting written without "=".
struct ConfigEntry {
    QString key;
    std::optional<QString> value;
};

// The settings a scan needs, all read by one git process: filter drivers, submodules, remote URLs
// and URL rewrites. None when git could not read the configuration, or listed more than
// scanConfigLimit of them (none is cut: a driver's name read in part would name another driver);
// then `timedOutAfter`, when given, holds the time-out in seconds if git did not answer within it
// (a configuration file that never ends, such as an included FIFO).
inline constexpr qsizetype scanConfigLimit = 4 * 1024 * 1024;
std::optional<QList<ConfigEntry>> readScanConfig(const QString& folder, std::optional<double>* timedOutAfter = nullptr);
QList<ConfigEntry> parseConfig(const QString& output);

// What "status" needs besides the safety options so that no filter driver runs, neither the
// repository's nor one of a submodule it enters.
struct StatusGuard {
    // False when the repository's configuration could not be read: status must not run at all.
    bool complete = false;
    // Each driver the configuration names, emptied (placed before the subcommand).
    QStringList options;
    // Whether status may look inside submodules: only when the repository has some and every
    // checked-out one's drivers are among the emptied ones. Otherwise status gets
    // "--ignore-submodules=dirty", which only compares their commits and starts nothing in them.
    bool entersSubmodules = false;
};

// Reads the driver names of the repository at `folder` (and of its checked-out submodules, when it
// has any) from configuration; reading configuration runs nothing. The second form is given the
// repository's own settings, read by readScanConfig().
StatusGuard statusGuard(const QString& folder);
StatusGuard statusGuard(const QString& folder, const QList<ConfigEntry>& config);

// The filter driver names among the settings.
QStringList filterDriverNames(const QList<ConfigEntry>& config);

// A repository whose HEAD, config or index is there but is no regular file (a FIFO, a device)
// would make every git command wait on it. Gives that file's path, or none when the repository at
// `workTree` (which may begin with "~") can be read safely or has no ".git" of its own.
std::optional<QString> irregularRepositoryFile(const QString& workTree);

} // namespace GitCommand
