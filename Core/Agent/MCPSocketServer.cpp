#include "MCPSocketServer.h"

#include "AgentRequestLine.h"
#include "AgentResult.h"
#include "AgentService.h"
#include "Util/CancelToken.h"
#include "Util/HeapRelease.h"

#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// epoll tags below the first connection id.
constexpr std::uint64_t listenTag = 0;
constexpr std::uint64_t wakeTag = 1;
constexpr std::uint64_t kickTag = 2;
constexpr std::uint64_t firstConnectionID = 16;
// Reads are of at most this many bytes.
constexpr std::size_t readChunk = 4096;
// How long a worker with nothing to do waits for more before it ends.
constexpr std::chrono::seconds workerLinger{5};
// How long a worker that has just answered watches its connection for the client's next request,
// when no other connection waits for a worker. A client that asks again at once (most do: one
// request after the other on one connection) is then served by the same thread, without a round
// through the I/O thread and a hand-over to a worker, the two wake-ups that cost a call the most.
// A peer that closes ends the watch at once; a connection that arrives meanwhile and finds every
// worker of the full pool watching waits this long at most.
constexpr std::chrono::microseconds followUpWait{5000};
// How long the door stays shut after the process ran out of descriptors with nobody to evict.
constexpr std::chrono::milliseconds acceptBackoff{100};
// A connection that goes with at least this much input memory has it handed back to the system,
// not only to the allocator, once no request is in hand: a burst of large lines must not stay
// resident. Never while requests are handled: the walk over the arenas takes their locks one after
// the other, and every request then waits for it.
constexpr std::size_t trimFrom = std::size_t(64) << 10;

} // namespace

struct MCPSocketServer::Shared {
    enum class State {
        idle,    // waiting for the peer
        queued,  // holds a complete line, waiting for a worker
        working, // a worker handles its lines; only that worker writes to or closes it
    };
    struct Connection {
        int fd = -1;
        std::string buffer; // received, not yet handled
        State state = State::idle;
        bool gone = false;       // the peer went or a reply could not be written: no further line
        bool inputEnded = false; // the peer closed its writing half; what it sent is still answered
        bool registered = false;
        std::uint32_t events = 0;
        Clock::time_point lastActivity;
        // When the first byte of the unfinished line at the end of `buffer` came; none when the
        // buffer ends with a line feed.
        std::optional<Clock::time_point> tailSince;
        // The unfinished line at the end of `buffer`, as counted in pendingBytes. Complete lines
        // waiting for their turn are not: each is bounded by the line limit, and one that is
        // merely waiting for a worker must not be dropped as if its peer were flooding.
        std::size_t counted = 0;
    };

    Handler handler;
    std::shared_ptr<const CancelToken> cancel;
    Limits limits;
    mutable std::mutex mutex;
    std::condition_variable idle;
    int liveThreads = 0; // the I/O thread and every worker
    bool stopping = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<Clock::rep> stoppedAt{0};
    // Lines taken by a worker (under the lock) whose handler has not returned yet. None is taken
    // once `stopping` is set.
    std::atomic<int> inHandler{0};
    std::optional<MCPSocketServer::LastRequest> lastRequest;
    int wakeFD = -1;
    int kickFD = -1;
    int epollFD = -1;
    int listenFD = -1;
    std::optional<Clock::time_point> listenPausedUntil;
    // When the I/O thread next looks at the idle time of every connection: no later than the
    // earliest idle connection's deadline (none when no connection is idle). Kept as connections
    // become idle, so that a round of the loop looks only at the connections it has events for.
    std::optional<Clock::time_point> timerDue;
    std::map<std::uint64_t, Connection> connections;
    std::uint64_t nextID = firstConnectionID;
    int workers = 0;     // threads of the pool
    int idleWorkers = 0; // of them, those waiting for a connection
    std::condition_variable workAvailable;
    // Idle workers to wake once the I/O thread lets go of the lock: woken under it, a worker would
    // only wait for the lock.
    int wakesOwed = 0;
    std::deque<std::uint64_t> ready; // connections with a complete line, oldest first
    struct StopWaiter {
        std::uint64_t id;
        QObject* context;
        std::function<void()> done;
        QMetaObject::Connection contextGoes;
    };
    std::vector<StopWaiter> stoppedWaiters;
    std::uint64_t nextWaiterID = 0;
    std::size_t pendingBytes = 0;
    // Large input memory went since the last hand-back to the system (set and cleared under the
    // lock; read without it first, so that the I/O thread's rounds do not take the lock for it).
    std::atomic<bool> trimDue{false};

    ~Shared()
    {
        // The last owner may be a thread left behind by a destroyed server.
        for (const int fd : {wakeFD, kickFD, epollFD})
            if (fd >= 0)
                ::close(fd);
    }

    // Called by every thread of the server as its last step. The waiters are posted under the
    // lock: a context leaves the list under it as it goes, so each one posted to is still there,
    // and the call posted to it is dropped with it.
    void threadEnded()
    {
        std::vector<QMetaObject::Connection> unwatched;
        {
            std::scoped_lock lock(mutex);
            if (--liveThreads > 0)
                return;
            for (StopWaiter& waiter : stoppedWaiters) {
                QMetaObject::invokeMethod(waiter.context, std::move(waiter.done), Qt::QueuedConnection);
                unwatched.push_back(std::move(waiter.contextGoes));
            }
            stoppedWaiters.clear();
            idle.notify_all();
        }
        for (const QMetaObject::Connection& connection : unwatched)
            QObject::disconnect(connection);
    }

    // The waiters, taken out of the list; their contexts are no longer watched.
    void dropWaiters()
    {
        std::vector<StopWaiter> dropped;
        {
            std::scoped_lock lock(mutex);
            dropped.swap(stoppedWaiters);
        }
        for (const StopWaiter& waiter : dropped)
            QObject::disconnect(waiter.contextGoes);
    }

    // Outside the lock, by the I/O thread: hands the memory of large inputs that went, and whatever
    // other work asked to give back (the audit log's rewrite), back to the system once no request
    // is in hand (every worker waits for one and none is queued).
    void releaseMemoryWhenIdle()
    {
        if (!trimDue.load(std::memory_order_relaxed) && !HeapRelease::releaseAsked())
            return;
        bool largeInputGone = false;
        {
            std::scoped_lock lock(mutex);
            if (!ready.empty() || idleWorkers != workers)
                return;
            largeInputGone = trimDue.exchange(false);
        }
        if (largeInputGone)
            HeapRelease::releaseFree();
        else
            HeapRelease::releaseIfAsked();
    }

    // --- Everything below runs with `mutex` held. ---

    void kick() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(kickFD, &one, sizeof one);
    }

    void setInterest(std::uint64_t id, Connection& c, std::uint32_t events)
    {
        if (c.registered && c.events == events)
            return;
        epoll_event event{};
        event.events = events;
        event.data.u64 = id;
        if (::epoll_ctl(epollFD, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &event) == 0) {
            c.registered = true;
            c.events = events;
        }
    }

    // Out of the poll set: a hung-up descriptor would otherwise wake the loop until it is closed.
    void unregister(Connection& c)
    {
        if (c.registered)
            ::epoll_ctl(epollFD, EPOLL_CTL_DEL, c.fd, nullptr);
        c.registered = false;
    }

    void close(std::map<std::uint64_t, Connection>::iterator it)
    {
        unregister(it->second);
        ::close(it->second.fd);
        pendingBytes -= it->second.counted;
        if (it->second.buffer.capacity() >= trimFrom)
            trimDue = true;
        connections.erase(it);
    }

    // Bytes from the peer, at `now`.
    void received(Connection& c, std::string_view bytes, Clock::time_point now)
    {
        if (bytes.empty())
            return;
        c.buffer.append(bytes);
        c.lastActivity = now;
        const std::size_t lineFeed = bytes.rfind('\n');
        std::size_t unfinished = c.counted + bytes.size();
        if (lineFeed != std::string_view::npos) {
            unfinished = bytes.size() - lineFeed - 1;
            c.tailSince = unfinished > 0 ? std::optional(now) : std::nullopt;
        } else if (!c.tailSince) {
            c.tailSince = now;
        }
        pendingBytes = pendingBytes - c.counted + unfinished;
        c.counted = unfinished;
    }

    static bool hasLine(const Connection& c) { return c.buffer.find('\n') != std::string::npos; }

    // The next non-empty line of the connection, taken out of its buffer.
    std::optional<std::string> takeLine(Connection& c)
    {
        std::size_t start = 0;
        std::optional<std::string> line;
        for (std::size_t end; !line && (end = c.buffer.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start)
                line = c.buffer.substr(start, end - start);
        // What follows the last line feed stays: the unfinished line's count does not change.
        c.buffer.erase(0, start);
        if (c.buffer.empty())
            std::string().swap(c.buffer); // an idle connection keeps no memory
        else if (c.buffer.capacity() >= trimFrom && c.buffer.size() < c.buffer.capacity() / 4)
            c.buffer.shrink_to_fit();
        return line;
    }

    // When a connection that waits for its peer is closed: idle too long, or its unfinished line
    // too slow.
    Clock::time_point deadlineOf(const Connection& c) const
    {
        const Clock::time_point idleEnd = c.lastActivity + limits.idleTimeout;
        return c.tailSince ? std::min(idleEnd, *c.tailSince + limits.lineTimeout) : idleEnd;
    }

    // Starts the clocks of a connection that now waits for its peer; answers whether the I/O
    // thread must hear of it (it may be sleeping with no deadline, or a later one).
    bool becameIdle(const Connection& c)
    {
        const Clock::time_point deadline = deadlineOf(c);
        if (timerDue && *timerDue <= deadline)
            return false;
        timerDue = deadline;
        return true;
    }

    // Past the budget, drops the connections holding the most unfinished input (the longest
    // waiting among equals) until it fits again. One a worker holds or is to hold is left alone: its
    // unfinished line came in the read that finished its request, or a worker's one read after an
    // answer, so it is bounded by a chunk.
    void keepWithinBudget();

    void dispatch(std::uint64_t id, Connection& c, const std::shared_ptr<Shared>& self);
    void accept();
    bool evictLongestIdle();
    void onEvent(std::uint64_t id, std::uint32_t events);
    // What a connection no worker holds needs now: a worker, closing, or more from its peer.
    void settle(std::map<std::uint64_t, Connection>::iterator it, Clock::time_point now,
                const std::shared_ptr<Shared>& self);
    // Settles every connection and starts the idle clock again from the earliest deadline.
    void sweep(const std::shared_ptr<Shared>& self);
    int nextTimeoutMs() const;
    void closeAll();
};

namespace {

void log(const QString& message)
{
    const QByteArray line = "[tarnwick-agent] " + message.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

QString errnoNumber(int error)
{
    return QString::number(error);
}

using AgentRequestLine::errorEnvelope;
using Shared = MCPSocketServer::Shared;

MCPJSON tooLong()
{
    return errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("request line too long"), std::nullopt);
}

MCPJSON tooSlow()
{
    return errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("request line not finished in time"),
                         std::nullopt);
}

MCPJSON overBudget()
{
    return errorEnvelope(QStringLiteral("error"), QStringLiteral("too much unfinished input; request dropped"),
                         std::nullopt);
}

// One attempt, never waiting: for the short refusals the I/O thread sends before it closes.
void writeNow(int fd, const MCPJSON& value)
{
    const std::string text = value.jsonString() + '\n';
    [[maybe_unused]] const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Writes the whole reply line; false when the peer has gone or made no room for `sendTimeout`
// (once the server stops, for the stop grace at most). A peer that went never ends the process.
bool writeLine(const Shared& shared, int fd, const MCPJSON& value)
{
    std::string text = value.jsonString();
    text.push_back('\n');
    std::size_t sent = 0;
    Clock::time_point deadline = Clock::now() + shared.limits.sendTimeout;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            deadline = Clock::now() + shared.limits.sendTimeout;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        Clock::time_point until = deadline;
        if (shared.stopRequested.load())
            until = std::min(until, Clock::time_point(Clock::duration(shared.stoppedAt.load())) +
                                        MCPSocketServer::stopSendGrace);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        // In slices, so that a stop shortens the wait.
        pollfd out = {fd, POLLOUT, 0};
        ::poll(&out, 1, int(std::min<qint64>(left.count(), 100)));
    }
    return true;
}

// What a worker watching its connection heard from the peer.
struct FollowUp {
    std::string bytes;
    bool ended = false; // the peer closed its writing half
    bool gone = false;  // the connection failed
};

// Waits at most followUpWait for the peer of `fd` to send more (or for the server to stop) and
// reads one chunk of it.
FollowUp awaitFollowUp(const Shared& shared, int fd)
{
    FollowUp heard;
    pollfd watched[2] = {{fd, POLLIN, 0}, {shared.wakeFD, POLLIN, 0}};
    const int timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(followUpWait).count());
    if (::poll(watched, 2, timeoutMs) <= 0 || watched[1].revents != 0 || watched[0].revents == 0)
        return heard;
    char buffer[readChunk];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0)
        heard.bytes.assign(buffer, std::size_t(n));
    else if (n == 0)
        heard.ended = true;
    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        heard.gone = true;
    return heard;
}

// One worker of the pool: takes connections with a complete line from the ready queue and handles
// their lines one after another; with none for a while, it ends.
void serveLines(std::shared_ptr<Shared> shared)
{
    std::optional<CancelToken::Scope> scope;
    if (shared->cancel)
        scope.emplace(shared->cancel);
    std::unique_lock lock(shared->mutex);
    std::optional<std::uint64_t> id;
    bool mayWatch = false; // whether the connection may be watched for its client's next request
    for (;;) {
        if (!id) {
            // Lingers, so that a client's next request does not wait for a new thread.
            ++shared->idleWorkers;
            const bool woken = shared->workAvailable.wait_for(
                lock, workerLinger, [&] { return shared->stopping || !shared->ready.empty(); });
            --shared->idleWorkers;
            if (!woken || shared->stopping)
                break;
            id = shared->ready.front();
            shared->ready.pop_front();
            if (auto next = shared->connections.find(*id); next != shared->connections.end())
                next->second.state = Shared::State::working;
        }
        std::optional<std::string> line;
        int fd = -1;
        bool watch = false;
        if (auto it = shared->connections.find(*id); it != shared->connections.end()) {
            Shared::Connection& c = it->second;
            // The peer left, or the server stops: the lines not begun are dropped, not carried out.
            if (c.gone || shared->stopping) {
                shared->close(it);
            } else if ((line = shared->takeLine(c))) {
                fd = c.fd;
                ++shared->inHandler;
                shared->lastRequest = MCPSocketServer::LastRequest{Clock::now(), QDateTime::currentDateTimeUtc()};
            } else if (c.inputEnded) {
                shared->close(it);
            } else if (mayWatch && c.buffer.empty() && shared->ready.empty()) {
                // Once per answer, and never while another connection waits for a worker.
                mayWatch = false;
                watch = true;
                fd = c.fd;
            } else {
                // Back to waiting for its peer, watched again from here: the I/O thread hears of
                // it only when its idle clock needs an earlier deadline or watching failed.
                c.state = Shared::State::idle;
                c.lastActivity = Clock::now();
                // The line begun meanwhile gets its whole time from here: the peer may have been
                // waiting for the answer before it sent the rest.
                if (c.tailSince)
                    c.tailSince = c.lastActivity;
                shared->setInterest(*id, c, EPOLLIN);
                if (shared->becameIdle(c) || c.events != EPOLLIN)
                    shared->kick();
            }
        }
        if (watch) {
            // Still the connection's only reader: the I/O thread leaves a working one alone.
            lock.unlock();
            FollowUp heard = awaitFollowUp(*shared, fd);
            lock.lock();
            if (auto it = shared->connections.find(*id); it != shared->connections.end()) {
                Shared::Connection& c = it->second;
                shared->received(c, heard.bytes, Clock::now());
                c.inputEnded = c.inputEnded || heard.ended;
                c.gone = c.gone || heard.gone;
                shared->keepWithinBudget();
            }
            continue;
        }
        if (!line) {
            mayWatch = false;
            id.reset();
            continue;
        }
        lock.unlock();
        bool written = false;
        if (line->size() > MCPSocketServer::maxLineBytes) {
            --shared->inHandler;
            writeLine(*shared, fd, tooLong());
        } else {
            const MCPJSON reply = AgentRequestLine::reply(shared->handler, *line);
            --shared->inHandler;
            written = writeLine(*shared, fd, reply);
        }
        lock.lock();
        if (auto it = shared->connections.find(*id); it != shared->connections.end()) {
            it->second.lastActivity = Clock::now();
            if (!written)
                it->second.gone = true;
        }
        mayWatch = written;
    }
    const bool lastWorker = --shared->workers == 0;
    if (lastWorker)
        shared->trimDue = false;
    lock.unlock();
    // The burst is over and no request is in hand: what it left in the arenas goes back now
    // rather than at the next one.
    if (lastWorker)
        HeapRelease::releaseFree();
    shared->threadEnded();
}

bool samePeerUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

void Shared::dispatch(std::uint64_t id, Connection& c, const std::shared_ptr<Shared>& self)
{
    setInterest(id, c, 0);
    c.state = State::queued;
    ready.push_back(id);
    // Every idle worker takes one connection; past them the pool grows up to its bound.
    if (int(ready.size()) <= idleWorkers || workers >= limits.maxWorkers) {
        ++wakesOwed;
        return;
    }
    ++workers;
    ++liveThreads;
    try {
        std::thread(serveLines, self).detach();
    } catch (const std::system_error&) {
        // The connection waits for a worker that ends its own.
        --workers;
        --liveThreads;
    }
}

void Shared::keepWithinBudget()
{
    while (pendingBytes > limits.pendingBudget) {
        auto victim = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            const Connection& c = it->second;
            if (c.state != State::idle || c.counted == 0)
                continue;
            if (victim == connections.end() || c.counted > victim->second.counted ||
                (c.counted == victim->second.counted &&
                 c.tailSince.value_or(c.lastActivity) < victim->second.tailSince.value_or(victim->second.lastActivity)))
                victim = it;
        }
        if (victim == connections.end())
            return;
        writeNow(victim->second.fd, overBudget());
        close(victim);
    }
}

bool Shared::evictLongestIdle()
{
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it)
        if (it->second.state == State::idle && it->second.buffer.empty() &&
            (oldest == connections.end() || it->second.lastActivity < oldest->second.lastActivity))
            oldest = it;
    if (oldest == connections.end())
        return false;
    close(oldest);
    return true;
}

void Shared::accept()
{
    for (int round = 0; round < 64; ++round) {
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: an idle connection makes room; with none, the
            // connection stays queued and the door opens again a moment later.
            if ((error == EMFILE || error == ENFILE) && evictLongestIdle())
                continue;
            ::epoll_ctl(epollFD, EPOLL_CTL_DEL, listenFD, nullptr);
            listenPausedUntil = Clock::now() + acceptBackoff;
            return;
        }
        if (!samePeerUser(fd)) {
            ::close(fd);
            continue;
        }
        if (int(connections.size()) >= limits.maxConnections && !evictLongestIdle()) {
            writeNow(fd, errorEnvelope(QStringLiteral("error"), QStringLiteral("too many connections"), std::nullopt));
            ::close(fd);
            continue;
        }
        const std::uint64_t id = nextID++;
        Connection& c = connections[id];
        c.fd = fd;
        c.lastActivity = Clock::now();
        setInterest(id, c, EPOLLIN);
        if (!c.registered)
            close(connections.find(id));
        else
            becameIdle(c);
    }
}

void Shared::onEvent(std::uint64_t id, std::uint32_t events)
{
    const auto it = connections.find(id);
    if (it == connections.end())
        return;
    Connection& c = it->second;
    // Gone altogether (not merely done writing): what it left unanswered is not carried out.
    if (events & (EPOLLHUP | EPOLLERR)) {
        c.gone = true;
        unregister(c);
        return;
    }
    if (!(events & EPOLLIN) || c.state != State::idle)
        return;
    char buffer[readChunk];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        received(c, std::string_view(buffer, std::size_t(n)), Clock::now());
        // Its line's clock may end before the deadline the loop sleeps towards.
        becameIdle(c);
        keepWithinBudget();
    } else if (n == 0) {
        c.inputEnded = true;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        c.gone = true;
    }
}

void Shared::settle(std::map<std::uint64_t, Connection>::iterator it, Clock::time_point now,
                    const std::shared_ptr<Shared>& self)
{
    Connection& c = it->second;
    if (c.state == State::working)
        return;
    if (c.gone) {
        close(it);
    } else if (c.state == State::queued) {
        return;
    } else if (hasLine(c)) {
        dispatch(it->first, c, self);
    } else if (c.buffer.size() > MCPSocketServer::maxLineBytes) {
        // A line that never ends must not grow without bound.
        writeNow(c.fd, tooLong());
        close(it);
    } else if (c.tailSince && now - *c.tailSince >= limits.lineTimeout) {
        // Trickled in a byte at a time, a line would otherwise hold its connection for ever.
        writeNow(c.fd, tooSlow());
        close(it);
    } else if (c.inputEnded || now - c.lastActivity >= limits.idleTimeout) {
        close(it);
    } else {
        setInterest(it->first, c, EPOLLIN);
    }
}

void Shared::sweep(const std::shared_ptr<Shared>& self)
{
    const Clock::time_point now = Clock::now();
    for (auto it = connections.begin(); it != connections.end();)
        settle(it++, now, self);
    timerDue.reset();
    for (const auto& [id, c] : connections)
        if (c.state == State::idle)
            becameIdle(c);
}

int Shared::nextTimeoutMs() const
{
    std::optional<Clock::time_point> next = listenPausedUntil;
    if (timerDue && (!next || *timerDue < *next))
        next = timerDue;
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 60 * 60 * 1000));
}

// The I/O thread's last step: every connection no worker holds is closed with what it sent.
void Shared::closeAll()
{
    for (auto it = connections.begin(); it != connections.end();) {
        const auto current = it++;
        if (current->second.state != State::working)
            close(current);
    }
    ready.clear();
    if (listenFD >= 0)
        ::close(listenFD);
    listenFD = -1;
}

namespace {

void ioLoop(std::shared_ptr<Shared> shared)
{
    epoll_event events[64];
    for (;;) {
        int timeout = -1;
        {
            std::scoped_lock lock(shared->mutex);
            if (shared->stopping)
                break;
            timeout = shared->nextTimeoutMs();
        }
        const int ready = ::epoll_wait(shared->epollFD, events, 64, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        int wakes = 0;
        {
            std::scoped_lock lock(shared->mutex);
            if (shared->stopping)
                break;
            // A round looks at the connections it has events for; every connection only when a
            // clock is due or a worker asked for it.
            bool everyConnection = false;
            const Clock::time_point now = Clock::now();
            for (int i = 0; i < ready; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == listenTag) {
                    shared->accept();
                } else if (tag == kickTag) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t got = ::read(shared->kickFD, &count, sizeof count);
                    everyConnection = true;
                } else if (tag != wakeTag) {
                    shared->onEvent(tag, events[i].events);
                    if (const auto it = shared->connections.find(tag); it != shared->connections.end())
                        shared->settle(it, now, shared);
                }
            }
            if (everyConnection || (shared->timerDue && now >= *shared->timerDue))
                shared->sweep(shared);
            if (shared->listenPausedUntil && now >= *shared->listenPausedUntil) {
                shared->listenPausedUntil.reset();
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = listenTag;
                ::epoll_ctl(shared->epollFD, EPOLL_CTL_ADD, shared->listenFD, &event);
            }
            wakes = std::exchange(shared->wakesOwed, 0);
        }
        for (; wakes > 0; --wakes)
            shared->workAvailable.notify_one();
        shared->releaseMemoryWhenIdle();
    }
    {
        std::scoped_lock lock(shared->mutex);
        shared->closeAll();
    }
    shared->releaseMemoryWhenIdle();
    shared->threadEnded();
}

} // namespace

MCPSocketServer::MCPSocketServer(AgentService& agentService, QString socketPath,
                                 std::shared_ptr<const CancelToken> cancel)
    : MCPSocketServer(Handler([&agentService](const QString& tool, std::string_view args) {
                          return agentService.handle(tool, args);
                      }),
                      std::move(socketPath), std::move(cancel))
{
}

MCPSocketServer::MCPSocketServer(Handler handler, QString socketPath, std::shared_ptr<const CancelToken> cancel)
    : MCPSocketServer(std::move(handler), std::move(socketPath))
{
    m_shared->cancel = std::move(cancel);
}

MCPSocketServer::MCPSocketServer(Handler handler, QString socketPath, Limits limits)
    : m_socketPath(std::move(socketPath))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->handler = std::move(handler);
    m_shared->limits = limits;
}

MCPSocketServer::~MCPSocketServer()
{
    stop();
    // Whoever waited for this server is going with it.
    m_shared->dropWaiters();
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->idle.wait_for(lock, m_shared->limits.destroyWait, [&] { return m_shared->liveThreads == 0; }))
        return;
    // A thread still writing a reply or winding down touches only what it shares with the others,
    // and the last of them releases it: it is left to end on its own.
    if (m_shared->inHandler == 0)
        return;
    // A request still in the handler works with what the owner is about to destroy, and no thread
    // can be stopped from outside: going on would let it use freed memory, waiting would hang for
    // as long as it does.
    const int running = m_shared->inHandler.load();
    lock.unlock();
    log(QString::number(running) + QStringLiteral(" request(s) still running ") +
        QString::number(m_shared->limits.destroyWait.count()) +
        QStringLiteral(" ms after the server went; ending the process"));
    std::fflush(stderr);
    ::_exit(EXIT_FAILURE);
}

int MCPSocketServer::openConnections() const
{
    std::scoped_lock lock(m_shared->mutex);
    return int(m_shared->connections.size());
}

int MCPSocketServer::connectionsAtWork() const
{
    std::scoped_lock lock(m_shared->mutex);
    return int(std::count_if(m_shared->connections.begin(), m_shared->connections.end(),
                             [](const auto& entry) { return entry.second.state != Shared::State::idle; }));
}

std::optional<MCPSocketServer::LastRequest> MCPSocketServer::lastRequest() const
{
    std::scoped_lock lock(m_shared->mutex);
    return m_shared->lastRequest;
}

std::size_t MCPSocketServer::pendingBytes() const
{
    std::scoped_lock lock(m_shared->mutex);
    return m_shared->pendingBytes;
}

namespace {

// Creates the missing folders of `dir` owner-only, then checks that the folder is the user's own
// and closed to everyone else: the socket's mode alone does not keep others from replacing it.
bool prepareFolder(const QString& dir)
{
    const QByteArray native = dir.toUtf8();
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native.at(i) == '/') {
            const QByteArray prefix = native.left(i);
            if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
                log(QStringLiteral("cannot create the socket folder ") + dir + QStringLiteral(": errno=") +
                    errnoNumber(errno));
                return false;
            }
        }
    }
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        log(QStringLiteral("the socket folder ") + dir +
            QStringLiteral(" must be a folder of your own that nobody else may enter (mode 0700)"));
        return false;
    }
    return true;
}

bool fillAddress(sockaddr_un& address, const QByteArray& path)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) + 1 > MCPSocketServer::maxPathBytes)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// Whether something answers on the socket file at `path`.
bool socketAnswers(const QByteArray& path)
{
    sockaddr_un address;
    if (!fillAddress(address, path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

} // namespace

void MCPSocketServer::start()
{
    if (m_running)
        return;
    {
        std::scoped_lock lock(m_shared->mutex);
        if (m_shared->liveThreads > 0) {
            log(QStringLiteral("the previous run of the socket server has not ended yet"));
            return;
        }
        m_shared->stopping = false;
    }
    const QByteArray path = m_socketPath.toUtf8();
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        log(QStringLiteral("socket path too long (") + QString::number(path.size() + 1) + QStringLiteral(" > ") +
            QString::number(maxPathBytes) + QStringLiteral(" bytes, the end's zero included) — ") + m_socketPath);
        return;
    }
    const qsizetype slash = m_socketPath.lastIndexOf(QLatin1Char('/'));
    if (!m_socketPath.startsWith(QLatin1Char('/')) || slash == m_socketPath.size() - 1) {
        log(QStringLiteral("the socket path must be an absolute file path: ") + m_socketPath);
        return;
    }
    if (slash > 0 && !prepareFolder(m_socketPath.left(slash)))
        return;

    // Only a socket nobody answers on is ours to replace; a live one belongs to another instance.
    struct stat existing {};
    if (::lstat(path.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            log(m_socketPath + QStringLiteral(" exists and is not a socket; leaving it alone"));
            return;
        }
        if (socketAnswers(path)) {
            log(QStringLiteral("another Tarnwick is already serving ") + m_socketPath +
                QStringLiteral("; not starting"));
            return;
        }
        ::unlink(path.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log(QStringLiteral("socket() failed: errno=") + errnoNumber(errno));
        return;
    }
    // The file is created owner-only from the start, not narrowed afterwards.
    const mode_t oldMask = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        log(QStringLiteral("bind() failed: errno=") + errnoNumber(bindError) + QStringLiteral(" path=") + m_socketPath);
        ::close(fd);
        return;
    }
    ::chmod(path.constData(), 0600);
    struct stat created {};
    if (::lstat(path.constData(), &created) != 0 || !S_ISSOCK(created.st_mode) || created.st_uid != ::getuid() ||
        (created.st_mode & 0777) != 0600) {
        log(QStringLiteral("the socket file did not get mode 0600: ") + m_socketPath);
        ::unlink(path.constData());
        ::close(fd);
        return;
    }
    if (::listen(fd, 32) != 0) {
        log(QStringLiteral("listen() failed: errno=") + errnoNumber(errno));
        ::unlink(path.constData());
        ::close(fd);
        return;
    }
    Shared& shared = *m_shared;
    if (shared.wakeFD < 0)
        shared.wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared.kickFD < 0)
        shared.kickFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared.epollFD < 0)
        shared.epollFD = ::epoll_create1(EPOLL_CLOEXEC);
    // A stop of an earlier run left the wake-up signalled.
    std::uint64_t signalled = 0;
    [[maybe_unused]] const ssize_t drained = ::read(shared.wakeFD, &signalled, sizeof signalled);
    bool watched = shared.wakeFD >= 0 && shared.kickFD >= 0 && shared.epollFD >= 0;
    for (const auto& [tag, watchedFD] :
         {std::pair{listenTag, fd}, std::pair{wakeTag, shared.wakeFD}, std::pair{kickTag, shared.kickFD}}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        if (watched && ::epoll_ctl(shared.epollFD, EPOLL_CTL_ADD, watchedFD, &event) != 0 && errno != EEXIST)
            watched = false;
    }
    if (!watched) {
        log(QStringLiteral("cannot watch the socket: errno=") + errnoNumber(errno));
        ::unlink(path.constData());
        ::close(fd);
        return;
    }
    m_device = created.st_dev;
    m_inode = created.st_ino;
    {
        std::scoped_lock lock(shared.mutex);
        shared.listenFD = fd;
        shared.listenPausedUntil.reset();
        shared.stopRequested = false;
        ++shared.liveThreads;
    }
    try {
        std::thread(ioLoop, m_shared).detach();
    } catch (const std::system_error&) {
        log(QStringLiteral("cannot start the accept thread"));
        ::unlink(path.constData());
        {
            std::scoped_lock lock(shared.mutex);
            shared.listenFD = -1;
        }
        ::close(fd);
        m_shared->threadEnded();
        return;
    }
    m_running = true;
    log(QStringLiteral("MCP socket listening on ") + m_socketPath);
}

void MCPSocketServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->stoppedAt = Clock::now().time_since_epoch().count();
        m_shared->stopRequested = true;
    }
    m_shared->workAvailable.notify_all();
    // The I/O thread closes every idle connection; a worker answers the request it holds first.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_shared->wakeFD, &one, sizeof one);
    // Another instance may have taken the path since: only the file this server bound goes.
    const QByteArray path = m_socketPath.toUtf8();
    struct stat current {};
    if (::lstat(path.constData(), &current) == 0 && current.st_dev == m_device && current.st_ino == m_inode)
        ::unlink(path.constData());
}

void MCPSocketServer::whenStopped(QObject* context, std::function<void()> done)
{
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->liveThreads == 0) {
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        return;
    }
    const std::uint64_t id = m_shared->nextWaiterID++;
    lock.unlock();
    // A context that goes first leaves the list as it goes, under the lock that the posting holds:
    // the last thread never posts to a context that is gone, however the two threads meet.
    QMetaObject::Connection contextGoes =
        QObject::connect(context, &QObject::destroyed, context, [weak = std::weak_ptr(m_shared), id] {
            if (const std::shared_ptr<Shared> shared = weak.lock()) {
                std::scoped_lock waiterLock(shared->mutex);
                std::erase_if(shared->stoppedWaiters, [id](const Shared::StopWaiter& w) { return w.id == id; });
            }
        });
    lock.lock();
    if (m_shared->liveThreads == 0) {
        // The threads ended meanwhile.
        lock.unlock();
        QObject::disconnect(contextGoes);
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        return;
    }
    m_shared->stoppedWaiters.push_back({id, context, std::move(done), std::move(contextGoes)});
}

bool MCPSocketServer::waitStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, timeout, [&] { return m_shared->liveThreads == 0; });
}
