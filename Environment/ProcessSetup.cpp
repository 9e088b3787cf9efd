#include "ProcessSetup.h"

#include "Util/PathHelpers.h"

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace ProcessSetup {

void openClosedStandardStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void settleHome()
{
    // A relative HOME would lead wherever the process happens to stand: the account's own is used.
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return;
    ::setenv("HOME", QFile::encodeName(PathHelpers::homeDir()).constData(), 1);
}

void prepareGitEnvironment()
{
    ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"})
        ::unsetenv(name);
}

} // namespace ProcessSetup
