#include "Agent/MCPSocketServer.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "OwnThreads.h"
#include "Services/Store.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace AgentSocketKit;

namespace {

// Closed by the server, seen without reading a byte: a deaf client that read its reply to find
// out would stop being deaf, and the server would have no reason to give it up.
bool hungUpWithoutReading(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 30000) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

nlohmann::json firstLine(const Exchange& exchange)
{
    if (exchange.lines.isEmpty())
        return nullptr;
    return nlohmann::json::parse(exchange.lines.front().toStdString(), nullptr, false);
}

// A server on a temporary socket with a handler of the test.
struct Door {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tw-door-XXXXXX")};
    std::unique_ptr<MCPSocketServer> server;

    Door(MCPSocketServer::Handler handler, MCPSocketServer::Limits limits = {})
    {
        server = std::make_unique<MCPSocketServer>(std::move(handler), path(), limits);
        server->start();
    }
    QString path() const { return dir.filePath(QStringLiteral("agent.sock")); }
};

QList<int> openConnections(const QString& path, int count)
{
    QList<int> fds;
    for (int i = 0; i < count; ++i)
        fds.append(openConnection(path));
    return fds;
}

void closeAll(const QList<int>& fds)
{
    for (const int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

} // namespace

// Clients that sit, do not read, leave early or are still waiting when the server stops.
class AgentSocketClientsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both ends of a few hundred connections live in this process.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    void silentAndNonReadingClientsLockNobodyOut()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString path = served.socketPath();

        const QList<int> silent = openConnections(path, 256);
        QVERIFY(!silent.contains(-1));
        // Clients that ask and never read their answers.
        const QList<int> deaf = openConnections(path, 64);
        for (const int fd : deaf)
            QVERIFY(sendAll(fd, "{\"tool\":\"get_settings\"}\n"));

        // A well-behaved client, and the bridge's way of asking, is answered meanwhile.
        const nlohmann::json reply = call(path, QStringLiteral("get_settings"));
        QCOMPARE(reply.value("ok", false), true);
        QCOMPARE(served.env->mcpServer()->openConnections() >= 256, true);
        closeAll(silent);
        closeAll(deaf);
        QVERIFY(QTest::qWaitFor([&] { return served.env->mcpServer()->openConnections() == 0; }, 30000));
    }

    void idleConnectionsAreClosed()
    {
        MCPSocketServer::Limits limits;
        limits.idleTimeout = std::chrono::milliseconds(200);
        Door door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); }, limits);
        QVERIFY(door.server->running());

        const int silent = openConnection(door.path());
        const int halfLine = openConnection(door.path());
        QVERIFY(silent >= 0 && halfLine >= 0);
        QVERIFY(sendAll(halfLine, "{\"tool\":"));
        QVERIFY(closedByServer(silent));
        QVERIFY(closedByServer(halfLine));
        ::close(silent);
        ::close(halfLine);
        // An idle close is no refusal: the next client is served.
        QCOMPARE(firstLine(exchange(door.path(), "{\"tool\":\"x\"}\n", 1)).value("ok", false), true);
    }

    // A connection a worker has answered is back under the idle clock, whether or not its client
    // ever says another word, even when the I/O thread's clock ran out while it was at work.
    void anAnsweredConnectionIsClosedOnceIdle()
    {
        Gate gate;
        MCPSocketServer::Limits limits;
        limits.idleTimeout = std::chrono::milliseconds(200);
        Door door([&](const QString&, std::string_view) { return gate.pass(); }, limits);
        const int fd = openConnection(door.path());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "{\"tool\":\"x\"}\n"));
        QVERIFY(QTest::qWaitFor([&] { return gate.waiting() == 1; }, 30000));
        // Past the idle time of the connection's arrival, seen on a silent connection the I/O
        // thread closes: its clock ran out while the first one was at work.
        const int witness = openConnection(door.path());
        QVERIFY(witness >= 0);
        QVERIFY(closedByServer(witness));
        ::close(witness);
        gate.release();
        QVERIFY(closedByServer(fd));
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 0; }, 30000));
    }

    // One client asking again at once, its next line cut anywhere: whichever thread reads a piece
    // (the worker that just answered or the I/O thread), every line is answered once, in order.
    void linesInPiecesAreAnsweredInOrder_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("pause");
        for (const int cut : {1, 9, 17})
            for (const bool pause : {false, true})
                QTest::addRow("cut at %d%s", cut, pause ? ", after the answer was read" : "") << cut << pause;
    }

    void linesInPiecesAreAnsweredInOrder()
    {
        QFETCH(int, cut);
        QFETCH(bool, pause);
        Door door([](const QString& tool, std::string_view) {
            return AgentResult::success(QStringLiteral("{\"echo\":\"") + tool + QStringLiteral("\"}"));
        });
        const int fd = openConnection(door.path());
        QVERIFY(fd >= 0);
        QByteArray pending;
        for (int i = 0; i < 50; ++i) {
            const QByteArray line = "{\"tool\":\"t" + QByteArray::number(i) + "\"}\n";
            QVERIFY(sendAll(fd, line.left(cut)));
            if (pause && i % 2 == 0) {
                // The worker gives the connection back to the I/O thread with a piece in hand.
                QVERIFY2(QTest::qWaitFor([&] { return door.server->connectionsAtWork() == 0; }, 30000),
                         "the worker kept the connection");
            }
            QVERIFY(sendAll(fd, line.mid(cut)));
            while (!pending.contains('\n')) {
                char buffer[4096];
                pollfd p{fd, POLLIN, 0};
                QVERIFY(::poll(&p, 1, 30000) == 1);
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                QVERIFY(n > 0);
                pending.append(buffer, n);
            }
            const qsizetype end = pending.indexOf('\n');
            const nlohmann::json reply = nlohmann::json::parse(pending.left(end).toStdString(), nullptr, false);
            pending.remove(0, end + 1);
            QCOMPARE(reply["result"]["echo"], std::string("t") + std::to_string(i));
        }
        QVERIFY(pending.isEmpty());
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 0; }, 30000));
    }

    // Stopping right after an answer, while the worker may still be watching the connection for
    // the next request: the connection closes and every thread ends.
    void stoppingRightAfterAnAnswerEndsEveryThread()
    {
        Door door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); });
        const int fd = openConnection(door.path());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "{\"tool\":\"x\"}\n"));
        char buffer[256];
        pollfd p{fd, POLLIN, 0};
        QVERIFY(::poll(&p, 1, 30000) == 1);
        QVERIFY(::recv(fd, buffer, sizeof buffer, 0) > 0);
        door.server->stop();
        QVERIFY(closedByServer(fd));
        ::close(fd);
        QVERIFY(door.server->waitStopped(std::chrono::seconds(30)));
    }

    void aClientThatDoesNotReadIsDropped()
    {
        MCPSocketServer::Limits limits;
        limits.maxWorkers = 2;
        // Generous: a reading client on a loaded machine must never look deaf.
        limits.sendTimeout = std::chrono::seconds(2);
        // A reply far larger than the socket's buffer: only a reading client takes all of it.
        const QString big = QStringLiteral("\"") + QString(1 << 20, QLatin1Char('x')) + QStringLiteral("\"");
        Door door([&](const QString&, std::string_view) { return AgentResult::success(big); }, limits);

        const QList<int> deaf = openConnections(door.path(), 6);
        for (const int fd : deaf)
            QVERIFY(sendAll(fd, "{\"tool\":\"big\"}\n"));
        const Exchange reader = exchange(door.path(), "{\"tool\":\"big\"}\n", 1);
        QCOMPARE(reader.lines.size(), 1);
        QCOMPARE(reader.lines.front().size() > (1 << 20), true);
        // Every deaf client's connection was given up by the server, whether before or after the
        // reader was answered.
        for (const int fd : deaf)
            QVERIFY(hungUpWithoutReading(fd));
        closeAll(deaf);
    }

    void aClientThatLeftHasItsQueuedLinesDropped()
    {
        Gate gate;
        Door door([&](const QString&, std::string_view) { return gate.pass(); });
        const int fd = openConnection(door.path());
        QVERIFY(fd >= 0);
        // Small enough for the socket's buffer: all 3,000 are on their way before the first answer.
        QVERIFY(sendAll(fd, QByteArray("{\"tool\":\"a\"}\n").repeated(3000)));
        QVERIFY(QTest::qWaitFor([&] { return gate.waiting() == 1; }, 30000));
        ::close(fd);
        // Gone before its first answer: the server notices and drops the rest.
        QVERIFY(QTest::qWaitFor(
            [&] {
                gate.release();
                return door.server->openConnections() == 0;
            },
            30000));
        QVERIFY2(gate.handled <= 2, QByteArray::number(gate.handled.load()).constData());
    }

    void aClientThatLeftIsNotAudited3000Times()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const std::size_t before = served.env->store().auditEntries().size();
        // Written from a worker: the requests ask this thread for the configuration meanwhile.
        const bool written = await(OwnThreads::run([path = served.socketPath()] {
            const int fd = openConnection(path);
            const bool sent = fd >= 0 && sendAll(fd, QByteArray("{\"tool\":\"get_settings\"}\n").repeated(3000));
            ::close(fd);
            return sent;
        }));
        QVERIFY(written);
        QVERIFY(QTest::qWaitFor([&] { return served.env->mcpServer()->openConnections() == 0; }, 60000));
        const std::size_t audited = served.env->store().auditEntries().size() - before;
        QVERIFY2(audited < 300, QByteArray::number(qulonglong(audited)).constData());
    }

    void stoppingAnswersTheRequestInHand()
    {
        Gate gate;
        Door door([&](const QString&, std::string_view) { return gate.pass(QStringLiteral("{\"pushed\":true}")); });
        const int idle = openConnection(door.path());
        QVERIFY(idle >= 0);
        QFuture<Exchange> asking = OwnThreads::run([path = door.path()] {
            return exchangeBlocking(path, "{\"tool\":\"git_push\"}\n{\"tool\":\"next\"}\n", 2);
        });
        QVERIFY(QTest::qWaitFor([&] { return gate.waiting() == 1; }, 30000));

        door.server->stop();
        // The idle connection goes at once; the one at work only once it has its answer.
        QVERIFY(closedByServer(idle));
        ::close(idle);
        gate.release();
        const Exchange answered = await(asking);
        QCOMPARE(answered.lines.size(), 1);
        QCOMPARE(firstLine(answered)["result"]["pushed"], true);
        QVERIFY(answered.closedByServer);
        QVERIFY(door.server->waitStopped(std::chrono::seconds(30)));
        QCOMPARE(gate.handled.load(), 1);
    }

    // A line trickled in a byte at a time, each byte well inside the idle time, is cut once the
    // line has had its time since its first byte.
    void aSlowLineIsCutAtItsDeadline()
    {
        MCPSocketServer::Limits limits;
        limits.lineTimeout = std::chrono::milliseconds(400);
        Door door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); }, limits);
        const int fd = openConnection(door.path());
        QVERIFY(fd >= 0);
        QElapsedTimer clock;
        clock.start();
        const QByteArray line = "{\"tool\":\"x\",\"args\":{\"pad\":\"" + QByteArray(400, 'p') + "\"}}\n";
        QByteArray reply;
        bool closed = false;
        for (qsizetype i = 0; i < line.size() && !closed && clock.elapsed() < 30000; ++i) {
            if (::send(fd, line.constData() + i, 1, MSG_NOSIGNAL) != 1)
                break;
            // The pace of the sender; the server's close or refusal ends the wait at once.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    reply.append(buffer, n);
                closed = n <= 0 || reply.contains('\n');
            }
        }
        const qint64 took = clock.elapsed();
        QVERIFY2(closed, "the slow line was never cut");
        QVERIFY2(took >= 400 && took < 10000, QByteArray::number(took).constData());
        QCOMPARE(errorMessage(nlohmann::json::parse(reply.left(reply.indexOf('\n')).toStdString(), nullptr, false)),
                 QStringLiteral("request line not finished in time"));
        QVERIFY(closedByServer(fd));
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 0; }, 30000));

        // A line that comes whole in time is answered as ever.
        QCOMPARE(firstLine(exchange(door.path(), line, 1)).value("ok", false), true);
    }

    // Many clients each holding a large unfinished line: together they stay within the budget,
    // the ones holding the most are told and dropped, and what they held is given back.
    void unfinishedLinesShareOneBudget()
    {
        MCPSocketServer::Limits limits;
        limits.pendingBudget = std::size_t(1) << 20;
        Door door([](const QString&, std::string_view) { return AgentResult::success(QStringLiteral("{}")); }, limits);
        const QByteArray unfinished = "{\"tool\":\"x\",\"args\":{\"pad\":\"" + QByteArray(256 << 10, 'p');
        QList<int> holding = openConnections(door.path(), 24);
        QVERIFY(!holding.contains(-1));
        std::size_t most = 0;
        for (const int fd : holding) {
            // A dropped one may fail midway: the server closed it.
            sendAll(fd, unfinished);
            most = std::max(most, door.server->pendingBytes());
        }
        // Everything sent has been read (or dropped with its connection).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         most = std::max(most, door.server->pendingBytes());
                         return std::all_of(holding.begin(), holding.end(), [](int fd) {
                             int queued = 0;
                             return ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0;
                         });
                     },
                     30000),
                 "the server did not read what was sent");
        most = std::max(most, door.server->pendingBytes());
        QVERIFY2(most <= limits.pendingBudget, QByteArray::number(qulonglong(most)).constData());
        int dropped = 0;
        for (const int fd : holding) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) {
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    QCOMPARE(errorMessage(nlohmann::json::parse(std::string(buffer, std::size_t(n)), nullptr, false)),
                             QStringLiteral("too much unfinished input; request dropped"));
                    ++dropped;
                }
            }
        }
        QVERIFY2(dropped >= 24 - 4, QByteArray::number(dropped).constData());
        // Others are served meanwhile.
        QCOMPARE(firstLine(exchange(door.path(), "{\"tool\":\"x\"}\n", 1)).value("ok", false), true);
        closeAll(holding);
        QVERIFY2(QTest::qWaitFor([&] { return door.server->pendingBytes() == 0; }, 30000),
                 QByteArray::number(qulonglong(door.server->pendingBytes())).constData());
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 0; }, 30000));
    }

    // A waiter of a server that goes before its threads have ended is never called: its context
    // may go with the server.
    void aWaiterOfAServerThatWentIsDropped()
    {
        Gate gate;
        auto context = std::make_unique<QObject>();
        bool called = false;
        std::thread releaser;
        {
            Door door([&](const QString&, std::string_view) { return gate.pass(); });
            const int witness = openConnection(door.path());
            QVERIFY(witness >= 0);
            QFuture<Exchange> asking = OwnThreads::run(
                [path = door.path()] { return exchangeBlocking(path, "{\"tool\":\"x\"}\n", 1); });
            QVERIFY(QTest::qWaitFor([&] { return gate.waiting() == 1; }, 30000));
            door.server->whenStopped(context.get(), [&called] { called = true; });
            // The request ends only once the destructor has begun: it stops the server, which
            // closes the idle witness.
            releaser = std::thread([&gate, witness] {
                closedByServer(witness);
                ::close(witness);
                gate.release();
            });
            door.server.reset();
            QCOMPARE(await(asking).lines.size(), 1);
        }
        releaser.join();
        QCoreApplication::processEvents();
        QVERIFY(!called);
        context.reset();
    }

    // Past the connection limit the longest idle connection gives way; only when every one is
    // at work is a newcomer told there are too many.
    void tooManyConnectionsOnlyWhenAllAreAtWork()
    {
        Gate gate;
        MCPSocketServer::Limits limits;
        limits.maxConnections = 3;
        Door door(
            [&](const QString& tool, std::string_view) {
                return tool == QLatin1String("wait") ? gate.pass() : AgentResult::success(QStringLiteral("{}"));
            },
            limits);

        const QList<int> idle = openConnections(door.path(), 3);
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 3; }, 30000));
        QCOMPARE(firstLine(exchange(door.path(), "{\"tool\":\"x\"}\n", 1)).value("ok", false), true);
        QVERIFY(closedByServer(idle.front()));
        closeAll(idle);
        QVERIFY(QTest::qWaitFor([&] { return door.server->openConnections() == 0; }, 30000));

        QList<QFuture<Exchange>> busy;
        for (int i = 0; i < 3; ++i)
            busy.append(
                OwnThreads::run([path = door.path()] { return exchangeBlocking(path, "{\"tool\":\"wait\"}\n", 1); }));
        QVERIFY(QTest::qWaitFor([&] { return gate.waiting() == 3; }, 30000));
        QCOMPARE(errorMessage(firstLine(exchange(door.path(), "{\"tool\":\"x\"}\n", 1))),
                 QStringLiteral("too many connections"));
        gate.release();
        for (QFuture<Exchange>& future : busy)
            QCOMPARE(await(future).lines.size(), 1);
    }
};

TARNWICK_TEST(AgentSocketClientsTest)
#include "AgentSocketClientsTest.moc"
