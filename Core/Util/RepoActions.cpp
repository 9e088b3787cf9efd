#include "RepoActions.h"

#include "PathHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace RepoActions {

bool startDetached(const QString& program, const QStringList& args, const std::optional<QString>& cwd, OnExit onExit)
{
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& arg : args)
        texts.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = cwd ? QFile::encodeName(*cwd) : QByteArray();
    if (cwd)
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // A terminal may live for days; it must not hold a pipe or socket of ours all that time.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, texts.front().constData(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;

    // Only this pid is waited for, so no other part of the application loses a child's status.
    try {
        std::thread([pid, onExit = std::move(onExit)] {
            int status = 0;
            pid_t reaped = -1;
            while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (onExit && reaped == pid)
                onExit(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the tool runs all the same and stays a zombie once it ends.
    }
    return true;
}

void runOpen(const QStringList& args)
{
    startDetached(QStringLiteral("xdg-open"), args);
}

void openFolder(const QString& path)
{
    // Absolute, so that a relative folder named "-x" can never read as an option.
    runOpen({QFileInfo(PathHelpers::expandTilde(path)).absoluteFilePath()});
}

bool openInTerminal(const QString& path, const QStringList& command)
{
    const QString folder = PathHelpers::expandTilde(path);
    QStringList args;
    if (!command.isEmpty())
        args << QStringLiteral("-e") << command;
    // $TERMINAL names a program, not a command line: it is never split or given to a shell.
    const QString preferred = qEnvironmentVariable("TERMINAL");
    if (!preferred.isEmpty() && startDetached(preferred, args, folder))
        return true;
    return startDetached(QStringLiteral("x-terminal-emulator"), args, folder);
}

} // namespace RepoActions
