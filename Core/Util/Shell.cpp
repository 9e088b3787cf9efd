#include "Shell.h"

#include "CancelToken.h"
#include "CappedText.h"
#include "PathHelpers.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a child that was asked to terminate gets before its process group is killed.
constexpr auto killGrace = std::chrono::seconds(3);
// A background process the child started may hold our pipes open for as long as it lives; this
// long after the child's own exit we stop waiting for end of file and keep what arrived.
constexpr auto drainBound = std::chrono::seconds(2);
// Without a pidfd (an old kernel, a sandbox that forbids it) the child's exit is looked at this often.
constexpr auto exitCheckInterval = std::chrono::milliseconds(20);
// Without a wake descriptor on the cancel token, the token is looked at this often.
constexpr auto cancelCheckInterval = std::chrono::milliseconds(100);
constexpr qsizetype chunkSize = 64 * 1024;

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        // No retry on EINTR: on Linux the descriptor is gone whatever close() answers.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A write to a child that has stopped reading must come back as EPIPE, never end the application.
// Ignoring SIGPIPE process-wide is not enough (a crash reporter or test harness may install a handler
// that ends the process), so the signal is blocked on this thread around the write, and one that the
// write raised is taken back before the mask is restored.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !pendingBefore) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n;
}

// Our ends must not sit on 0, 1 or 2 (possible when the application's own standard streams are
// closed): the child's dup2 onto those numbers would clobber one pipe with another.
int aboveStdio(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// Both ends close-on-exec: a child started at the same time from another thread must not inherit
// them, or it would hold our pipe open and delay the end of file.
int makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    readEnd.reset(aboveStdio(fds[0]));
    if (!readEnd.valid()) {
        const int saved = errno;
        ::close(fds[1]);
        return saved;
    }
    writeEnd.reset(aboveStdio(fds[1]));
    return writeEnd.valid() ? 0 : errno;
}

void setNonBlocking(const Fd& fd)
{
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

ShellResult launchFailure(const QString& executable, const QString& reason)
{
    ShellResult result;
    result.stderrText = QStringLiteral("Could not start %1: %2").arg(executable, reason);
    result.exitCode = -1;
    return result;
}

// The application's environment with PATH replaced by the enriched one, then `changes` applied.
std::vector<QByteArray> childEnvironment(const ShellEnvironment& changes)
{
    const auto nameOf = [](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        return eq ? QByteArray(entry, eq - entry) : QByteArray(entry);
    };
    QSet<QByteArray> dropped;
    for (const QString& name : changes.removed)
        dropped.insert(QFile::encodeName(name));
    for (const auto& [name, value] : changes.set)
        dropped.insert(QFile::encodeName(name));

    std::vector<QByteArray> entries;
    std::optional<QString> path;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) == 0) {
            if (!path)
                path = QFile::decodeName(*entry + 5);
            continue;
        }
        const QByteArray name = nameOf(*entry);
        if (!dropped.contains(name) && !(changes.drops && changes.drops(name)))
            entries.emplace_back(*entry);
    }
    if (!dropped.contains(QByteArrayLiteral("PATH")))
        entries.push_back(QByteArrayLiteral("PATH=") + QFile::encodeName(Shell::enrichedPath(path)));
    for (const auto& [name, value] : changes.set)
        entries.push_back(QFile::encodeName(name) + '=' + QFile::encodeName(value));
    return entries;
}

std::vector<char*> pointers(std::vector<QByteArray>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (QByteArray& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

Clock::duration durationOf(double seconds)
{
    // Zero or less fires at once; NaN counts as zero; absurd values are capped so the clock cannot overflow.
    const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped));
}

int pollTimeout(Clock::time_point wake, Clock::time_point now)
{
    if (wake == Clock::time_point::max())
        return -1;
    if (wake <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// One output pipe of the child and what came through it.
struct Stream {
    Fd fd;
    QByteArray bytes;
    // ShellEnvironment::outputFieldLimit; 0 keeps everything.
    qsizetype fieldLimit = 0;
    // Bytes of the current field kept so far; whether its rest is being dropped.
    qsizetype fieldLength = 0;
    bool cutting = false;

    // Appends what was read, field by field, each field cut at fieldLimit.
    void keep(const char* data, qsizetype size)
    {
        qsizetype i = 0;
        while (i < size) {
            qsizetype end = i;
            while (end < size && data[end] != '\n' && data[end] != '\0')
                ++end;
            if (!cutting) {
                // One byte beyond the limit tells a field that is too long from one that just fits.
                const qsizetype take = std::min(end - i, fieldLimit + 1 - fieldLength);
                bytes.append(data + i, take);
                fieldLength += take;
                if (fieldLength > fieldLimit) {
                    const qsizetype start = bytes.size() - fieldLength;
                    const qsizetype room = fieldLimit - CappedText::markerBytes;
                    bytes.truncate(start + CappedText::wholeCharacters(bytes.constData() + start, room));
                    bytes.append(CappedText::marker);
                    cutting = true;
                }
            }
            if (end == size)
                return;
            bytes.append(data[end]);
            fieldLength = 0;
            cutting = false;
            i = end + 1;
        }
    }
    qsizetype limit = -1; // bytes kept at most; what comes after is read and dropped
    bool cut = false;

    // Takes what is there now; closes the pipe at end of file or on a read error (bytes so far stay).
    void readAvailable()
    {
        if (fieldLimit > 0) {
            readCut();
            return;
        }
        // A bounded number of rounds, so one chatty pipe cannot starve the other.
        for (int round = 0; round < 16 && fd.valid(); ++round) {
            // The buffer at least doubles when full: a child writing many megabytes costs a few
            // copies of its output, not one per chunk.
            const qsizetype before = bytes.size();
            if (bytes.capacity() - before < chunkSize)
                bytes.reserve(std::max(before * 2, before + chunkSize));
            const qsizetype room = bytes.capacity() - before;
            bytes.resize(before + room);
            const ssize_t n = ::read(fd.get(), bytes.data() + before, static_cast<size_t>(room));
            bytes.resize(before + std::max<qsizetype>(n, 0));
            if (limit >= 0 && bytes.size() > limit) {
                bytes.resize(limit); // the capacity stays: later reads reuse it
                cut = true;
            }
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            fd.reset();
        }
    }

    // The same through a buffer of one chunk, whose bytes keep() cuts field by field: what the
    // child prints beyond the limits never reaches memory.
    void readCut()
    {
        char chunk[chunkSize];
        for (int round = 0; round < 16 && fd.valid(); ++round) {
            const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n > 0) {
                keep(chunk, n);
                if (limit >= 0 && bytes.size() > limit) {
                    bytes.truncate(limit);
                    cut = true;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            fd.reset();
        }
    }
};

// The child's standard input: the text, then end of file.
struct Input {
    Fd fd;
    QByteArray bytes;
    qsizetype written = 0;

    // Writes what the pipe takes now. A child that exits or closes its input gives EPIPE, which only
    // means the rest of the text is dropped.
    void writeAvailable()
    {
        while (fd.valid() && written < bytes.size()) {
            const size_t size = static_cast<size_t>(std::min(bytes.size() - written, chunkSize));
            const ssize_t n = writeWithoutSigpipe(fd.get(), bytes.constData() + written, size);
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            fd.reset();
        }
        fd.reset();
    }
};

// Signals the child's process group. The group id is the child's pid, which cannot be reused
// before we reap the child, so this must only run while the child is unreaped. A child that
// moved to a group of its own is signalled directly.
void signalGroup(pid_t pid, int signal)
{
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

// A descriptor that becomes readable when the child exits, without reaping it; -1 where the kernel
// or a sandbox refuses. Called directly: glibc's wrapper header lacks C linkage for C++.
int openPidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
}

bool hasExited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A small process that outlives the application only to end the process groups of the children
// that must end with it (ShellEnvironment::endsWithApplication): a child's parent-death signal
// reaches the child alone, never what it started (git's ssh, the other end of a transport). The
// watcher reads "+<group>" and "-<group>" lines from a pipe whose only writer is the application;
// at end of file, which the kernel delivers however the application ended, it kills each group
// still listed. It is one shell started once, in a group of its own.
class GroupWatcher {
public:
    static GroupWatcher& instance()
    {
        static GroupWatcher watcher;
        return watcher;
    }

    void watch(pid_t group) { send('+', group); }
    void release(pid_t group) { send('-', group); }

private:
    void send(char sign, pid_t group)
    {
        const QByteArray line = sign + QByteArray::number(group) + '\n';
        std::scoped_lock lock(m_mutex);
        if (!m_pipe.valid() && !start())
            return;
        // Short lines to a pipe are written whole; a watcher that is gone is started again next time.
        if (writeWithoutSigpipe(m_pipe.get(), line.constData(), static_cast<size_t>(line.size())) < 0)
            m_pipe.reset();
    }

    bool start()
    {
        static const char script[] = "g=' '; while read -r l; do case $l in"
                                     " +*) g=\"$g${l#+} \";;"
                                     " -*) n=' '; for x in $g; do [ \"$x\" = \"${l#-}\" ] || n=\"$n$x \"; done; g=$n;;"
                                     " esac; done; for x in $g; do kill -9 -$x 2>/dev/null; done";
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        Fd readEnd(ends[0]);
        Fd writeEnd(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // Its own group: a signal the terminal sends the application's group leaves it watching.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setsigmask(&attr, &noSignals);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char shell[] = "/bin/sh";
        char option[] = "-c";
        char text[sizeof script];
        std::memcpy(text, script, sizeof script);
        char* argv[] = {shell, option, text, nullptr};
        char* envp[] = {nullptr};
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, shell, &actions, &attr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (failed != 0)
            return false;
        m_pipe = std::move(writeEnd);
        return true;
    }

    std::mutex m_mutex;
    Fd m_pipe;
};

// Collects the child's output until it has ended (and its pipes are at end of file or the drain
// bound has passed), enforcing the time-out; then reaps it and answers its exit code. A cancel of
// the thread's token counts as the time-out reached: the group is asked to end (git then removes
// its lock files) and killed after the grace.
int superviseChild(pid_t pid, Stream& out, Stream& err, Input& in, double timeoutSeconds, bool& timedOut, bool watched)
{
    Fd pidfd(openPidfd(pid));
    const CancelToken* token = CancelToken::current();
    const auto deadline = Clock::now() + durationOf(timeoutSeconds);
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> drainUntil;
    bool killed = false;

    in.writeAvailable();
    for (;;) {
        auto now = Clock::now();
        if (drainUntil && ((!out.fd.valid() && !err.fd.valid()) || now >= *drainUntil))
            break;

        auto wake = Clock::time_point::max();
        if (drainUntil) {
            wake = *drainUntil;
        } else {
            if (!killAt && (now >= deadline || (token && token->isCancelled()))) {
                timedOut = now >= deadline && !(token && token->isCancelled());
                signalGroup(pid, SIGTERM);
                killAt = now + killGrace;
            }
            if (killAt && !killed && now >= *killAt) {
                signalGroup(pid, SIGKILL);
                killed = true;
            }
            if (!killAt)
                wake = deadline;
            else if (!killed)
                wake = *killAt;
            if (!pidfd.valid())
                wake = std::min(wake, now + exitCheckInterval);
            if (token && !killAt && token->wakeFd() < 0)
                wake = std::min(wake, now + cancelCheckInterval);
        }

        pollfd fds[5];
        nfds_t count = 0;
        const auto watch = [&](const Fd& fd, short events) {
            if (!fd.valid())
                return -1;
            fds[count] = pollfd{fd.get(), events, 0};
            return static_cast<int>(count++);
        };
        const int outIndex = watch(out.fd, POLLIN);
        const int errIndex = watch(err.fd, POLLIN);
        const int inIndex = watch(in.fd, POLLOUT);
        const int pidIndex = drainUntil ? -1 : watch(pidfd, POLLIN);
        // Only until the group was signalled: the descriptor stays readable once cancelled.
        if (token && !killAt && !drainUntil && token->wakeFd() >= 0)
            fds[count++] = pollfd{token->wakeFd(), POLLIN, 0};

        const int ready = ::poll(fds, count, pollTimeout(wake, now));
        if (ready < 0) {
            if (errno != EINTR)
                usleep(10'000); // ENOMEM and the like: try again shortly rather than spin
            continue;
        }
        const auto fired = [&](int index) { return index >= 0 && fds[index].revents != 0; };
        if (fired(outIndex))
            out.readAvailable();
        // Output past its bound ends the child as its time-out would, and nothing more is kept.
        if (out.cut && !killAt && !drainUntil) {
            signalGroup(pid, SIGTERM);
            killAt = Clock::now() + killGrace;
        }
        if (fired(errIndex))
            err.readAvailable();
        if (fired(inIndex))
            in.writeAvailable();

        if (!drainUntil && (pidfd.valid() ? fired(pidIndex) : hasExited(pid))) {
            drainUntil = Clock::now() + drainBound;
            in.fd.reset();
            pidfd.reset();
        }
    }

    const bool pipesHeld = out.fd.valid() || err.fd.valid();
    out.fd.reset();
    err.fd.reset();
    in.fd.reset();
    // Members of a timed-out group that still hold our pipes were asked to end and did not; after
    // the reap below their group id could be anyone's, so they get the kill now.
    if (killAt && !killed && pipesHeld)
        signalGroup(pid, SIGKILL);

    // Before the reap, while the group id is still the child's.
    if (watched)
        GroupWatcher::instance().release(pid);
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return -1;
}

QString loginShellPath()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc == 0 && found && found->pw_shell && *found->pw_shell && access(found->pw_shell, X_OK) == 0)
        return QFile::decodeName(found->pw_shell);
    return QStringLiteral("/bin/sh");
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

// The child through posix_spawn: its own process group, no blocked signals (the calling thread
// may block some), SIGPIPE back to its default, the working folder, the standard streams and the
// kept descriptors. Answers posix_spawn's error.
int spawnPlain(const QByteArray& path, std::vector<char*>& argv, std::vector<char*>& envp,
               const ShellEnvironment& environment, const std::optional<QByteArray>& folder, const Fd& inRead,
               const Fd& outWrite, const Fd& errWrite, const QList<int>& kept, pid_t& pid)
{
    SpawnSetup spawn;
    if (environment.workingFolderFd >= 0)
        posix_spawn_file_actions_addfchdir_np(&spawn.actions, environment.workingFolderFd);
    else if (folder)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, folder->constData());
    if (inRead.valid())
        posix_spawn_file_actions_adddup2(&spawn.actions, inRead.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, errWrite.get(), STDERR_FILENO);
    // Ours are close-on-exec already; this also keeps out whatever a library or our own parent left
    // inheritable, so the child holds nothing but its three standard streams and the descriptors
    // it is to inherit. Those keep their numbers: a dup2 onto itself clears close-on-exec.
    int next = 3;
    for (const int fd : kept) {
        for (; next < fd; ++next)
            posix_spawn_file_actions_addclose(&spawn.actions, next); // one that is not open is no error
        posix_spawn_file_actions_adddup2(&spawn.actions, fd, fd);
        next = fd + 1;
    }
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, next);

    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    posix_spawnattr_setsigmask(&spawn.attr, &noSignals);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return posix_spawn(&pid, path.constData(), &spawn.actions, &spawn.attr, argv.data(), envp.data());
}

// What a confined child does between its start and exec, worked out before: the child runs only
// system calls (it runs in the parent's memory, where the parent's other threads may hold locks).
struct ConfinedStart {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int workingFolderFd = -1;
    const char* workingFolder = nullptr;
    int stdinFd = -1; // -1: /dev/null
    int stdoutFd = -1;
    int stderrFd = -1;
    const int* keptFds = nullptr;
    size_t keptCount = 0;
    // Ranges of descriptors to close once the rules are in force, the last one open-ended.
    const std::pair<unsigned, unsigned>* closeRanges = nullptr;
    size_t closeCount = 0;
    int ruleset = -1; // -1: no rules, only the parent-death signal
    pid_t parent = -1;
    int errorPipe = -1; // the exec failure's errno goes here; close-on-exec, so end of file means started
};

// The child shares the parent's memory and runs on a stack of its own (see forkConfined): no
// sanitizer bookkeeping may run there, so its entry and everything it calls of ours are built
// without it.
#define TARNWICK_CONFINED_CHILD [[noreturn]] __attribute__((no_sanitize("address", "undefined")))

TARNWICK_CONFINED_CHILD void failConfined(int errorPipe, int error)
{
    while (::write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

TARNWICK_CONFINED_CHILD void startConfined(const ConfinedStart& start)
{
    // The parent's handlers mean nothing here; signals were blocked across the clone, and are let in
    // only once each is back to its default (an ignored one stays ignored, as exec keeps it).
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            sigaction(signal, &reset, nullptr);
        }
    }
    struct sigaction pipeDefault {};
    pipeDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &pipeDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (setpgid(0, 0) != 0)
        failConfined(start.errorPipe, errno);
    // Ends with the thread that started it (which waits for it until it is reaped), so with the
    // application; a parent already gone by now would never send the signal.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        failConfined(start.errorPipe, errno);
    if (getppid() != start.parent)
        failConfined(start.errorPipe, ESRCH);
    if (start.workingFolderFd >= 0 ? fchdir(start.workingFolderFd) != 0
                                   : (start.workingFolder && chdir(start.workingFolder) != 0))
        failConfined(start.errorPipe, errno);
    int input = start.stdinFd;
    if (input < 0 && (input = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        failConfined(start.errorPipe, errno);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(start.stdoutFd, STDOUT_FILENO) < 0 ||
        dup2(start.stderrFd, STDERR_FILENO) < 0)
        failConfined(start.errorPipe, errno);
    for (size_t i = 0; i < start.keptCount; ++i)
        if (fcntl(start.keptFds[i], F_SETFD, 0) != 0)
            failConfined(start.errorPipe, errno);
    if (start.ruleset >= 0 &&
        (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_landlock_restrict_self, start.ruleset, 0u) != 0))
        failConfined(start.errorPipe, errno);
    for (size_t i = 0; i < start.closeCount; ++i)
        syscall(SYS_close_range, start.closeRanges[i].first, start.closeRanges[i].second, 0u);
    execve(start.path, start.argv, start.envp);
    failConfined(start.errorPipe, errno);
}

TARNWICK_CONFINED_CHILD int confinedEntry(void* argument)
{
    startConfined(*static_cast<const ConfinedStart*>(argument));
}

// Starts a child that applies the ruleset and execs; answers its pid, or -1 with `error` set.
pid_t forkConfined(ConfinedStart start, int& error)
{
    Fd errorRead;
    Fd errorWrite;
    if ((error = makePipe(errorRead, errorWrite)) != 0)
        return -1;
    start.errorPipe = errorWrite.get();
    // Every range but the descriptors the child keeps and the error pipe (closed by the exec itself).
    std::vector<int> keep(start.keptFds, start.keptFds + start.keptCount);
    keep.push_back(start.errorPipe);
    std::sort(keep.begin(), keep.end());
    std::vector<std::pair<unsigned, unsigned>> ranges;
    unsigned next = 3;
    for (const int fd : keep) {
        if (static_cast<unsigned>(fd) > next)
            ranges.emplace_back(next, static_cast<unsigned>(fd) - 1);
        next = std::max(next, static_cast<unsigned>(fd) + 1);
    }
    ranges.emplace_back(next, ~0u);
    start.closeRanges = ranges.data();
    start.closeCount = ranges.size();

    // The child borrows the parent's memory on a small stack of its own until it execs, and the
    // parent waits for that, as posix_spawn does: a fork would copy the page tables of this whole
    // process on every git started, which cost far more than git itself in a big one.
    constexpr size_t stackSize = 256 * 1024;
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    // Blocked across the clone: a handler of the parent must never run on the child's side.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid =
        ::clone(confinedEntry, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stackSize);
    if (pid < 0) {
        error = forkError;
        return -1;
    }
    errorWrite.reset();
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(errorRead.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = childError;
        return -1;
    }
    return pid;
}

} // namespace

namespace Shell {

ShellResult run(const QString& executable, const QStringList& args, const std::optional<QString>& cwd,
                const std::optional<QString>& stdinText, double timeoutSeconds)
{
    return run(executable, args, ShellEnvironment{}, cwd, stdinText, timeoutSeconds);
}

ShellResult run(const QString& executable, const QStringList& args, const ShellEnvironment& environment,
                const std::optional<QString>& cwd, const std::optional<QString>& stdinText, double timeoutSeconds)
{
    if (CancelToken::currentCancelled())
        return launchFailure(executable, QStringLiteral("the work was cancelled"));
    std::optional<QByteArray> folder;
    if (cwd && environment.workingFolderFd < 0) {
        // posix_spawn would report a bad folder too, but only as a bare errno; checking first says which path failed.
        const QString expanded = PathHelpers::expandTilde(*cwd);
        folder = QFile::encodeName(expanded);
        struct stat info {};
        if (::stat(folder->constData(), &info) != 0)
            return launchFailure(executable,
                                 QStringLiteral("working folder %1: %2").arg(expanded, qt_error_string(errno)));
        if (!S_ISDIR(info.st_mode))
            return launchFailure(executable,
                                 QStringLiteral("working folder %1: %2").arg(expanded, qt_error_string(ENOTDIR)));
    }

    Stream out;
    out.fieldLimit =
        environment.outputFieldLimit > 0 ? std::max(environment.outputFieldLimit, CappedText::markerBytes + 1) : 0;
    Stream err;
    Input in;
    Fd outWrite;
    Fd errWrite;
    Fd inRead;
    int pipeError = makePipe(out.fd, outWrite);
    if (pipeError == 0)
        pipeError = makePipe(err.fd, errWrite);
    if (pipeError == 0 && stdinText)
        pipeError = makePipe(inRead, in.fd);
    if (pipeError != 0)
        return launchFailure(executable, qt_error_string(pipeError));

    std::vector<QByteArray> argTexts{QFile::encodeName(executable)};
    for (const QString& arg : args)
        argTexts.push_back(arg.toUtf8());
    std::vector<QByteArray> envTexts = childEnvironment(environment);
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);
    QList<int> kept;
    for (const int fd : environment.inheritedFds)
        if (fd > 2 && !kept.contains(fd))
            kept.append(fd);
    std::sort(kept.begin(), kept.end());

    pid_t pid = -1;
    if (environment.landlockRuleset >= 0 || environment.endsWithApplication) {
        // posix_spawn runs nothing of ours between its fork and exec, where the rules and the
        // parent-death signal must be set.
        ConfinedStart start;
        start.path = argTexts.front().constData();
        start.argv = argv.data();
        start.envp = envp.data();
        start.workingFolderFd = environment.workingFolderFd;
        start.workingFolder = folder ? folder->constData() : nullptr;
        start.stdinFd = inRead.valid() ? inRead.get() : -1;
        start.stdoutFd = outWrite.get();
        start.stderrFd = errWrite.get();
        start.keptFds = kept.constData();
        start.keptCount = static_cast<size_t>(kept.size());
        start.ruleset = environment.landlockRuleset;
        start.parent = ::getpid();
        int error = 0;
        pid = forkConfined(start, error);
        if (pid < 0)
            return launchFailure(executable, qt_error_string(error));
        if (environment.endsWithApplication)
            GroupWatcher::instance().watch(pid);
    } else {
        const int spawnError =
            spawnPlain(argTexts.front(), argv, envp, environment, folder, inRead, outWrite, errWrite, kept, pid);
        if (spawnError != 0)
            return launchFailure(executable, qt_error_string(spawnError));
    }

    // The child's ends live on in the child only; ours would keep the end of file from ever coming.
    outWrite.reset();
    errWrite.reset();
    inRead.reset();
    setNonBlocking(out.fd);
    setNonBlocking(err.fd);
    if (stdinText) {
        in.bytes = stdinText->toUtf8();
        setNonBlocking(in.fd);
    }

    out.limit = environment.stdoutLimit;
    ShellResult result;
    result.exitCode =
        superviseChild(pid, out, err, in, timeoutSeconds, result.timedOut, environment.endsWithApplication);
    result.outputCut = out.cut;
    result.stdoutText = QString::fromUtf8(out.bytes);
    result.stderrText = QString::fromUtf8(err.bytes);
    return result;
}

ShellResult loginShell(const QString& commandLine, const std::optional<QString>& cwd, double timeoutSeconds)
{
    return run(loginShellPath(), {QStringLiteral("-lc"), commandLine}, cwd, std::nullopt, timeoutSeconds);
}

QString enrichedPath(const std::optional<QString>& path)
{
    const QString home = PathHelpers::homeDir();
    const QStringList candidates{
        home + QStringLiteral("/.local/bin"), home + QStringLiteral("/bin"),       home + QStringLiteral("/.cargo/bin"),
        home + QStringLiteral("/go/bin"),     QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
        QStringLiteral("/usr/local/bin"),     QStringLiteral("/usr/local/sbin"),
    };
    const QString base = path.value_or(QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    const QStringList pieces = base.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QSet<QString> present(pieces.begin(), pieces.end());

    QStringList result;
    for (const QString& candidate : candidates)
        if (!present.contains(candidate))
            result.append(candidate);
    if (result.isEmpty())
        return base;
    result.append(base);
    return result.join(QLatin1Char(':'));
}

} // namespace Shell
