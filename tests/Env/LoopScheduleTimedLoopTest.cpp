/*
 * Tests TimedLoop, which repeats a cycle of asking for a wait length, waiting, then running an
 * action that reports its end through a Done callback. Recorder logs "wait" each time a length is
 * asked for and "act" each time the action runs, and it can hold Done back so the tests can
 * control when an action ends. The tests cover ordering, cancelling or restarting in each phase,
 * and a Done that arrives after the loop is destroyed.
 */
#include "Env/TimedLoop.h"
#include "TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A loop whose steps are written to a log; the action's end is held until the test releases it.
struct Recorder {
    QStringList log;
    TimedLoop::Done pending;
    bool finishAtOnce = true;
    std::chrono::milliseconds wait = 5ms;

    // The log entry marks the moment the loop asks for a length, which is taken as the start of a
    // wait.
    TimedLoop::WaitLength waitLength()
    {
        return [this] {
            log.append(QStringLiteral("wait"));
            return wait;
        };
    }
    // With finishAtOnce false, Done is stored in pending, and the action stays open until the test
    // calls it.
    TimedLoop::Action action()
    {
        return [this](TimedLoop::Done done) {
            log.append(QStringLiteral("act"));
            if (finishAtOnce)
                done();
            else
                pending = std::move(done);
        };
    }
};

} // namespace

class LoopScheduleTimedLoopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsFirstThenActs()
    {
        Recorder r;
        TimedLoop loop(r.waitLength(), r.action());
        loop.start();
        // Starting returns at once: the first wait begins in the event loop.
        QVERIFY(r.log.isEmpty());
        QTRY_VERIFY(r.log.size() >= 5);
        QCOMPARE(r.log.mid(0, 5), QStringList({"wait", "act", "wait", "act", "wait"}));
    }

    void nextWaitBeginsWhenTheActionEnds()
    {
        Recorder r;
        r.finishAtOnce = false;
        TimedLoop loop(r.waitLength(), r.action());
        loop.start();
        QTRY_VERIFY(loop.isActing());
        QVERIFY(!loop.isWaiting());
        QCoreApplication::processEvents();
        QCOMPARE(r.log, QStringList({"wait", "act"}));

        // std::exchange empties pending before the call. Done then starts the next wait before
        // returning, so isWaiting is already true.
        std::exchange(r.pending, {})();
        QVERIFY(loop.isWaiting());
        QTRY_COMPARE(r.log, QStringList({"wait", "act", "wait", "act"}));
    }

    void cancelDuringTheWaitEndsWithoutActing_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("cancelled") << false;
        QTest::newRow("restarted") << true;
    }
    // Cancelling or restarting during an hour-long wait never reaches the action. A restart emits
    // waitStarted again, with the full 3600000 ms.
    void cancelDuringTheWaitEndsWithoutActing()
    {
        QFETCH(bool, restart);
        Recorder r;
        r.wait = 1h;
        TimedLoop loop(r.waitLength(), r.action());
        QSignalSpy waits(&loop, &TimedLoop::waitStarted);
        loop.start();
        QTRY_VERIFY(loop.isWaiting());

        if (restart)
            loop.start();
        else
            loop.cancel();
        QVERIFY(!loop.isWaiting());
        QCoreApplication::processEvents();
        QVERIFY(!r.log.contains(QStringLiteral("act")));
        QCOMPARE(loop.isRunning(), restart);
        // A restart begins again with a whole wait.
        QTRY_COMPARE(waits.size(), restart ? 2 : 1);
        QCOMPARE(waits.last().first().toLongLong(), qint64(3600000));
    }

    // Even a zero wait never begins when cancel follows start directly.
    void cancelBeforeTheFirstWaitDoesNothing()
    {
        Recorder r;
        r.wait = 0ms;
        TimedLoop loop(r.waitLength(), r.action());
        loop.start();
        loop.cancel();
        QTest::qWait(50);
        QVERIFY(r.log.isEmpty());
    }

    // After a cancel, the pending Done still completes the action but starts no further wait.
    void cancelDuringTheActionLetsItFinishWithoutAnotherWait()
    {
        Recorder r;
        r.finishAtOnce = false;
        TimedLoop loop(r.waitLength(), r.action());
        loop.start();
        QTRY_VERIFY(loop.isActing());
        loop.cancel();
        std::exchange(r.pending, {})();
        QTest::qWait(50);
        QCOMPARE(r.log, QStringList({"wait", "act"}));
        QVERIFY(!loop.isWaiting());
    }

    // The stored Done outlives the loop, and calling it afterwards adds nothing to the log.
    void doneAfterTheLoopIsGoneIsHarmless()
    {
        Recorder r;
        r.finishAtOnce = false;
        {
            TimedLoop loop(r.waitLength(), r.action());
            loop.start();
            QTRY_VERIFY(loop.isActing());
        }
        std::exchange(r.pending, {})();
        QCOMPARE(r.log, QStringList({"wait", "act"}));
    }
};

TARNWICK_TEST(LoopScheduleTimedLoopTest)
#include "LoopScheduleTimedLoopTest.moc"
