#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What a child process left behind. Texts are the child's bytes decoded as UTF-8 with invalid
// sequences replaced, never trimmed. exitCode is the exit status, the signal number for a child
// ended by a signal (15 after the time-out's SIGTERM, 9 after the SIGKILL that follows), or -1
// when the child could not be started (stderr then says why).
struct ShellResult {
    QString stdoutText;
    QString stderrText;
    int exitCode = -1;
    // The child was still running at its time-out and was ended for it (not for a cancel).
    bool timedOut = false;
    // The child wrote more than ShellEnvironment::stdoutLimit and was ended for it; stdoutText
    // holds the first stdoutLimit bytes.
    bool outputCut = false;
};

// Changes to the application's environment for one child: the names in `removed` are dropped, then
// each entry of `set` is given its value (a PATH set here is used as it stands, not enriched).
struct ShellEnvironment {
    QStringList removed;
    QList<std::pair<QString, QString>> set;
    // Whether a variable stays out of the child's environment, by name; none keeps every variable.
    bool (*drops)(QByteArrayView name) = nullptr;
    // Open descriptors the child keeps under the same numbers, so that it can reach what they
    // name as /proc/self/fd/N; every other descriptor beyond its standard streams is closed.
    QList<int> inheritedFds;
    // An open folder that becomes the child's working folder in place of `cwd`: the child starts
    // in that very folder, wherever its path leads by then.
    int workingFolderFd = -1;
    // A Landlock ruleset (Landlock.h) that the child applies to itself, with no new privileges,
    // just before it becomes `executable`: everything it starts is held by the same rules. -1 for none.
    int landlockRuleset = -1;
    // Whether the child, and every process of its group, ends with the application even when the
    // application is killed outright: the child gets SIGKILL when the thread that started it goes,
    // and a watcher process kills its group once the application is gone.
    bool endsWithApplication = false;
    // Standard output is kept field by field, a field being the bytes between two line feeds or
    // NULs: one longer than this many bytes keeps its start, in whole UTF-8 characters, followed
    // by "…", the whole within the limit (see CappedText). The rest is dropped as it is read, so a
    // child printing a field of gigabytes costs no more than this. 0 keeps everything.
    qsizetype outputFieldLimit = 0;
    // The most standard output kept, in bytes; -1 for no bound. A child that writes more is ended
    // as at its time-out: what it prints can then never cost more memory than this.
    qsizetype stdoutLimit = -1;
};

// The only way the application starts a child process and waits for it. Calls block the calling
// thread (a worker, never the main thread) until the child has ended; any number may run at once
// and they share nothing.
namespace Shell {

// Runs `executable` (an absolute path, no PATH search) with `args` and no shell in between. The
// child runs in its own process group with the environment of the application, PATH replaced by
// enrichedPath(). Standard input is `stdinText` followed by end of file, or /dev/null when none is
// given. After `timeoutSeconds` the group gets SIGTERM, and SIGKILL 3 s later if still alive.
// When the calling thread works for a CancelToken (see CancelToken.h), its cancel does the same at
// once, and a run asked for after the cancel fails without starting anything.
ShellResult run(const QString& executable, const QStringList& args, const std::optional<QString>& cwd = std::nullopt,
                const std::optional<QString>& stdinText = std::nullopt, double timeoutSeconds = 30);

// The same with the child's environment changed by `environment`.
ShellResult run(const QString& executable, const QStringList& args, const ShellEnvironment& environment,
                const std::optional<QString>& cwd = std::nullopt,
                const std::optional<QString>& stdinText = std::nullopt, double timeoutSeconds = 30);

// The user's login shell (from the password database, /bin/sh when there is none) with "-lc" and
// `commandLine`: tools the user's login configuration puts on the PATH are found. Callers quote.
ShellResult loginShell(const QString& commandLine, const std::optional<QString>& cwd = std::nullopt,
                       double timeoutSeconds = 30);

// The PATH every child receives: the usual per-user and local tool folders missing from `path`,
// then `path` itself ("/usr/bin:/bin:/usr/sbin:/sbin" when none is given).
QString enrichedPath(const std::optional<QString>& path);

} // namespace Shell
