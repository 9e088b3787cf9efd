#include "Agent/MCPSocketServer.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "OwnThreads.h"
#include "TestRegistry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace AgentSocketKit;

namespace {

// Holds the agent requests of one tool before they are handled, until the test lets them go.
struct RequestHold {
    explicit RequestHold(QString held)
        : tool(std::move(held))
    {
    }

    const QString tool;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int held = 0;

    void enter(const QString& requested)
    {
        if (requested != tool)
            return;
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void release()
    {
        std::scoped_lock lock(mutex);
        open = true;
        changed.notify_all();
    }
    int count()
    {
        std::scoped_lock lock(mutex);
        return held;
    }
};

AppEnvironment::Dependencies holding(RequestHold& hold, std::chrono::milliseconds stopWait = std::chrono::seconds(6))
{
    AppEnvironment::Dependencies dependencies;
    dependencies.agentStopWait = stopWait;
    dependencies.beforeAgentRequest = [&hold](const QString& tool) { hold.enter(tool); };
    return dependencies;
}

QFuture<Exchange> askInBackground(const QString& path, const QByteArray& tool)
{
    return OwnThreads::run(
        [path, line = "{\"tool\":\"" + tool + "\"}\n"] { return exchangeBlocking(path, line, 1); });
}

} // namespace

// The agent switched off and on in the window while requests are in hand, and the bound of a stop
// that a request outlives.
class AgentSocketSwitchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Off, on, off, on while a request is in hand: the agent ends up on, and the server that
    // stopped answered its request first.
    void offOnOffOnWithARequestInFlight()
    {
        RequestHold hold{QStringLiteral("get_settings")};
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly), holding(hold)));
        QVERIFY(served.env->mcpServerRunning());
        QFuture<Exchange> inFlight = askInBackground(served.socketPath(), "get_settings");
        QVERIFY(QTest::qWaitFor([&] { return hold.count() == 1; }, 30000));

        int firstOff = 0;
        int firstOn = 0;
        int secondOff = 0;
        int secondOn = 0;
        served.env->stopAgentServer([&] { ++firstOff; });
        served.env->startAgentServer([&] { ++firstOn; });
        served.env->stopAgentServer([&] { ++secondOff; });
        served.env->startAgentServer([&] { ++secondOn; });
        // The first start was called off by the second stop; the last one waits for the old server.
        QCOMPARE(firstOn, 1);
        QCOMPARE(secondOn, 0);
        QVERIFY(!served.env->mcpServerRunning());
        QVERIFY(!served.env->mcpServer());

        hold.release();
        const Exchange answered = await(inFlight);
        QCOMPARE(answered.lines.size(), 1);
        QCOMPARE(nlohmann::json::parse(answered.lines.front().toStdString(), nullptr, false).value("ok", false), true);
        QVERIFY2(QTest::qWaitFor([&] { return secondOn == 1; }, 30000), "the last start was not carried out");
        QCOMPARE(firstOff, 1);
        QCOMPARE(secondOff, 1);
        QVERIFY(served.env->mcpServerRunning());
        QVERIFY(served.env->mcpServer());
        QCOMPARE(call(served.socketPath(), QStringLiteral("get_settings")).value("ok", false), true);
    }

    // Switched off and on while the stop still waits: the new server starts once the old one has
    // ended, and a start after a completed stop starts at once.
    void onWhileStoppingStartsOnceStopped()
    {
        RequestHold hold{QStringLiteral("get_settings")};
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly), holding(hold)));
        QFuture<Exchange> inFlight = askInBackground(served.socketPath(), "get_settings");
        QVERIFY(QTest::qWaitFor([&] { return hold.count() == 1; }, 30000));

        bool stopped = false;
        bool started = false;
        served.env->stopAgentServer([&] { stopped = true; });
        served.env->startAgentServer([&] { started = true; });
        QVERIFY(!started);
        QVERIFY(!QFileInfo::exists(served.socketPath()));
        hold.release();
        QVERIFY(QTest::qWaitFor([&] { return started; }, 30000));
        QVERIFY(stopped);
        QVERIFY(served.env->mcpServerRunning());
        QVERIFY(connects(served.socketPath()));
        QCOMPARE(await(inFlight).lines.size(), 1);

        bool stoppedAgain = false;
        served.env->stopAgentServer([&] { stoppedAgain = true; });
        QVERIFY(QTest::qWaitFor([&] { return stoppedAgain; }, 30000));
        bool startedAgain = false;
        served.env->startAgentServer([&] { startedAgain = true; });
        QVERIFY(startedAgain);
        QVERIFY(served.env->mcpServerRunning());
    }

    // A request stuck past the stop bound: the stop goes on without it, a new start serves at
    // once beside it, the end of the process does not wait for it, and shutdown is bounded too.
    void aRequestStuckPastTheStopBound()
    {
        RequestHold hold{QStringLiteral("get_settings")};
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly),
                             holding(hold, std::chrono::milliseconds(300))));
        QFuture<Exchange> stuck = askInBackground(served.socketPath(), "get_settings");
        QVERIFY(QTest::qWaitFor([&] { return hold.count() == 1; }, 30000));

        QElapsedTimer clock;
        clock.start();
        bool stopped = false;
        served.env->stopAgentServer([&] { stopped = true; });
        QVERIFY(QTest::qWaitFor([&] { return stopped; }, 30000));
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());

        bool started = false;
        served.env->startAgentServer([&] { started = true; });
        QVERIFY(started);
        QVERIFY(served.env->mcpServerRunning());
        QCOMPARE(errorCode(call(served.socketPath(), QStringLiteral("no_such_tool"))), QStringLiteral("not_found"));

        clock.restart();
        bool shutDown = false;
        served.env->shutdown([&] { shutDown = true; });
        QVERIFY(QTest::qWaitFor([&] { return shutDown; }, 30000));
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
        // The stuck request's thread is still there: the end of the process goes on without it.
        QVERIFY(!served.env->waitForWorkers(std::chrono::milliseconds(200)));

        hold.release();
        const Exchange answered = await(stuck);
        QCOMPARE(answered.lines.size(), 1);
        QVERIFY(served.env->waitForWorkers(std::chrono::seconds(30)));
    }
};

TARNWICK_TEST(AgentSocketSwitchTest)
#include "AgentSocketSwitchTest.moc"
