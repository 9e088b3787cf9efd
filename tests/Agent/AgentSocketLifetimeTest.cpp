#include "Agent/MCPSocketServer.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "TestRegistry.h"
#include "UnixSocket.h"
#include "Util/HeapRelease.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

using namespace AgentSocketKit;

namespace {

struct LifetimeDoor {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tw-life-XXXXXX")};
    std::unique_ptr<MCPSocketServer> server;

    explicit LifetimeDoor(MCPSocketServer::Handler handler, MCPSocketServer::Limits limits = {})
    {
        server = std::make_unique<MCPSocketServer>(std::move(handler), path(), limits);
        server->start();
    }
    QString path() const { return dir.filePath(QStringLiteral("agent.sock")); }
    int connect() const { return UnixSocket::connectTo(path().toStdString()); }
};

bool sendText(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// One reply line, parsed; null when none came within 30 s.
nlohmann::json replyLine(int fd)
{
    std::string line;
    QDeadlineTimer deadline(30000);
    char c = 0;
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0 || ::recv(fd, &c, 1, 0) != 1)
            break;
        if (c == '\n')
            return nlohmann::json::parse(line, nullptr, false);
        line.push_back(c);
    }
    return nullptr;
}

const std::string plainRequest = "{\"tool\":\"x\"}\n";

} // namespace

// What a server leaves behind when it stops or goes: whom it tells, which threads it waits for and
// for how long, and when it hands memory back.
class AgentSocketLifetimeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A context that goes before the server's threads end is not called, and is not posted to.
    void aWaiterWhoseContextWentIsNotCalled()
    {
        Gate held;
        LifetimeDoor door([&](const QString&, std::string_view) { return held.pass(); });
        const int fd = door.connect();
        QVERIFY(fd >= 0);
        QVERIFY(sendText(fd, plainRequest));
        QVERIFY(QTest::qWaitFor([&] { return held.waiting() == 1; }, 30000));

        auto going = std::make_unique<QObject>();
        QObject staying;
        bool goingCalled = false;
        bool stayingCalled = false;
        door.server->whenStopped(going.get(), [&goingCalled] { goingCalled = true; });
        door.server->whenStopped(&staying, [&stayingCalled] { stayingCalled = true; });
        door.server->stop();
        going.reset();
        held.release();
        QVERIFY(QTest::qWaitFor([&] { return stayingCalled; }, 30000));
        QVERIFY(!goingCalled);
        QCOMPARE(replyLine(fd).value("ok", false), true);
        ::close(fd);
    }

    // A thread that only finishes writing a reply does not hold up the destructor: it ends on its
    // own, with the connection.
    void theDestructorLeavesAReplyBeingWrittenBehind()
    {
        MCPSocketServer::Limits limits;
        limits.destroyWait = std::chrono::milliseconds(100);
        const QString large =
            QStringLiteral("{\"pad\":\"") + QString(1 << 20, QLatin1Char('p')) + QStringLiteral("\"}");
        LifetimeDoor door([&](const QString&, std::string_view) { return AgentResult::success(large); }, limits);
        const int fd = door.connect();
        QVERIFY(fd >= 0);
        QVERIFY(sendText(fd, plainRequest));
        // The reply has begun: the handler has returned and the worker writes, the client not reading.
        pollfd readable{fd, POLLIN, 0};
        QCOMPARE(::poll(&readable, 1, 30000), 1);

        door.server.reset();
        // Still being written: the worker has not given up on the client, which it does only once
        // the stop's grace for replies has passed.
        pollfd hungUp{fd, POLLRDHUP, 0};
        QCOMPARE(::poll(&hungUp, 1, 0), 0);
        QVERIFY(closedByServer(fd));
        ::close(fd);
    }

    // A request still in the handler when the destructor's wait runs out would go on using what
    // the owner destroys next: the process ends instead, and says why.
    void aRequestStuckInTheHandlerEndsTheProcess()
    {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tw-life-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("agent.sock"));
        int errors[2];
        QVERIFY(::pipe2(errors, O_CLOEXEC) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(errors[1], STDERR_FILENO);
            std::atomic<bool> entered = false;
            MCPSocketServer::Limits limits;
            limits.destroyWait = std::chrono::milliseconds(200);
            std::mutex never;
            std::condition_variable nothing;
            auto server = std::make_unique<MCPSocketServer>(
                [&](const QString&, std::string_view) {
                    entered = true;
                    std::unique_lock lock(never);
                    nothing.wait(lock, [] { return false; });
                    return AgentResult::success(QStringLiteral("{}"));
                },
                path, limits);
            server->start();
            const int fd = UnixSocket::connectTo(path.toStdString());
            if (fd < 0 || !sendText(fd, plainRequest))
                ::_exit(3);
            for (QDeadlineTimer deadline(30000); !entered && !deadline.hasExpired();)
                ::poll(nullptr, 0, 1);
            if (!entered)
                ::_exit(4);
            server.reset();
            ::_exit(0); // the destructor returned with the request still running
        }
        ::close(errors[1]);
        QByteArray said;
        char buffer[4096];
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
            pollfd p{errors[0], POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                break;
            const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, n);
        }
        ::close(errors[0]);
        int status = 0;
        QVERIFY(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000));
        QVERIFY2(WIFEXITED(status), said.constData());
        QVERIFY2(WEXITSTATUS(status) == 1, said.constData());
        QVERIFY2(said.contains("1 request(s) still running 200 ms after the server went; ending the process"),
                 said.constData());
    }

    // Complete requests waiting for the one worker hold far more than the budget for unfinished
    // lines: they are all answered, and only unfinished input is counted.
    void completeRequestsWaitingForAWorkerAreNotUnfinishedInput()
    {
        Gate held;
        MCPSocketServer::Limits limits;
        limits.maxWorkers = 1;
        limits.pendingBudget = std::size_t(64) << 10;
        LifetimeDoor door(
            [&](const QString& tool, std::string_view) {
                return tool == QLatin1String("wait") ? held.pass() : AgentResult::success(QStringLiteral("{}"));
            },
            limits);
        const int holder = door.connect();
        QVERIFY(holder >= 0);
        QVERIFY(sendText(holder, "{\"tool\":\"wait\"}\n"));
        QVERIFY(QTest::qWaitFor([&] { return held.waiting() == 1; }, 30000));

        // One after the other, each whole before the next begins: 160 KiB of complete requests.
        const std::string request = "{\"tool\":\"x\",\"args\":{\"pad\":\"" + std::string(20 << 10, 'p') + "\"}}\n";
        QList<int> waiting;
        for (int i = 0; i < 8; ++i) {
            const int fd = door.connect();
            QVERIFY(fd >= 0);
            waiting.append(fd);
            QVERIFY(sendText(fd, request));
            QVERIFY2(QTest::qWaitFor([&] { return door.server->connectionsAtWork() == i + 2; }, 30000),
                     QByteArray::number(door.server->connectionsAtWork()).constData());
        }
        QCOMPARE(door.server->pendingBytes(), std::size_t(0));
        // Unfinished input still counts.
        const int unfinished = door.connect();
        QVERIFY(unfinished >= 0);
        const std::string begun = "{\"tool\":\"x\",\"args\":{\"pad\":\"" + std::string(10000, 'u');
        QVERIFY(sendText(unfinished, begun));
        QVERIFY(QTest::qWaitFor([&] { return door.server->pendingBytes() == begun.size(); }, 30000));

        held.release();
        for (const int fd : waiting) {
            const nlohmann::json reply = replyLine(fd);
            QVERIFY2(reply.value("ok", false), reply.dump().c_str());
            ::close(fd);
        }
        QCOMPARE(replyLine(holder).value("ok", false), true);
        ::close(holder);
        ::close(unfinished);
        QVERIFY(QTest::qWaitFor([&] { return door.server->pendingBytes() == 0; }, 30000));
    }

    // Answering hands no memory back (the walk over the arenas would hold up the requests); the
    // server does once it is idle.
    void memoryIsHandedBackWhenIdleNotWhileAnswering()
    {
        LifetimeDoor door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); });
        const int fd = door.connect();
        QVERIFY(fd >= 0);
        const std::uint64_t before = HeapRelease::releases();
        QElapsedTimer answering;
        answering.start();
        int answered = 0;
        while (answering.elapsed() < 1000) {
            QVERIFY(sendText(fd, plainRequest));
            QCOMPARE(replyLine(fd).value("ok", false), true);
            ++answered;
        }
        QVERIFY(answered > 0);
        QCOMPARE(HeapRelease::releases(), before);
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return HeapRelease::releases() > before; }, 30000));
    }

    // Work elsewhere that let go of much memory (the audit log's rewrite) asks for a release: it
    // waits while a request is in hand and comes once none is.
    void aReleaseAskedForWaitsForAnIdleMoment()
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool go = false;
        LifetimeDoor door([&](const QString&, std::string_view) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
            return AgentResult::success(QStringLiteral("{}"));
        });
        const int busy = door.connect();
        QVERIFY(busy >= 0);
        QVERIFY(sendText(busy, plainRequest));
        {
            std::unique_lock lock(mutex);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
        }
        const std::uint64_t before = HeapRelease::releases();
        HeapRelease::releaseWhenIdle();
        // The reader goes round its loop for a new connection, and finds a request in hand.
        const int other = door.connect();
        QVERIFY(other >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(door.server->openConnections(), 2, 30000);
        QCOMPARE(HeapRelease::releases(), before);
        QVERIFY(HeapRelease::releaseAsked());
        {
            std::scoped_lock lock(mutex);
            go = true;
        }
        changed.notify_all();
        QCOMPARE(replyLine(busy).value("ok", false), true);
        QVERIFY(sendText(other, plainRequest));
        QCOMPARE(replyLine(other).value("ok", false), true);
        QVERIFY(QTest::qWaitFor([&] { return HeapRelease::releases() > before; }, 30000));
        QVERIFY(!HeapRelease::releaseAsked());
        ::close(busy);
        ::close(other);
    }

    // A connection that goes with a large unfinished line has its memory handed back as soon as no
    // request is in hand.
    void aLargeInputGoneIsHandedBack()
    {
        LifetimeDoor door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); });
        const int fd = door.connect();
        QVERIFY(fd >= 0);
        const std::string unfinished = "{\"tool\":\"x\",\"args\":{\"pad\":\"" + std::string(256 << 10, 'p');
        QVERIFY(sendText(fd, unfinished));
        QVERIFY(QTest::qWaitFor([&] { return door.server->pendingBytes() == unfinished.size(); }, 30000));
        const std::uint64_t before = HeapRelease::releases();
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return HeapRelease::releases() > before; }, 30000));
        QCOMPARE(door.server->openConnections(), 0);
    }
};

TARNWICK_TEST(AgentSocketLifetimeTest)

#include "AgentSocketLifetimeTest.moc"
