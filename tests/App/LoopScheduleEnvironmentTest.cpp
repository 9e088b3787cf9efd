#include "Env/TimedLoop.h"
#include "EnvSyncHarness.h"
#include "EventQueue.h"
#include "GitFixture.h"
#include "TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <limits>

using namespace EnvSyncHarness;
using namespace std::chrono_literals;

namespace {

// Every wait a loop asks for, in order; the wait really made is short for the asks the test
// follows (or for all of them) and an hour for the rest.
struct Waits {
    std::vector<qint64> asked;
    std::optional<qint64> follow;
    std::chrono::milliseconds shortWait = 10ms;
    QStringList* log = nullptr;

    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> function()
    {
        return [this](std::chrono::milliseconds wait) {
            asked.push_back(wait.count());
            if (log)
                log->append(QStringLiteral("wait"));
            return !follow || wait.count() == *follow ? shortWait : std::chrono::milliseconds(1h);
        };
    }
    qsizetype count(qint64 wait) const { return std::count(asked.begin(), asked.end(), wait); }
};

// Whether no loop of the environment is left to wake and act, once what was queued has been
// handled: what a loop would still do cannot follow.
bool noLoopRuns(const AppEnvironment& env)
{
    if (!EventQueue::settle())
        return false;
    const QList<TimedLoop*> loops = env.findChildren<TimedLoop*>();
    return std::none_of(loops.begin(), loops.end(), [](const TimedLoop* loop) { return loop->isRunning(); });
}

} // namespace

// The environment's timed loops with their waits shortened: each waits first and then acts,
// reads what it needs when it wakes, and does nothing once cancelled.
class LoopScheduleEnvironmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanLoopWaitsThenScans_data()
    {
        QTest::addColumn<qint64>("configured");
        QTest::addColumn<qint64>("asked");
        QTest::newRow("no interval waits a minute") << qint64(0) << qint64(60000);
        QTest::newRow("ten minutes") << qint64(10) << qint64(600000);
        // A hand-edited configuration: neither an overflow nor scans back to back.
        QTest::newRow("largest number waits a week") << std::numeric_limits<qint64>::max() << qint64(604800000);
    }
    void scanLoopWaitsThenScans()
    {
        QFETCH(qint64, configured);
        QFETCH(qint64, asked);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("work/one"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        EnvHarness::Harness h;
        Waits waits;
        h.make({.loopWait = waits.function()});
        h.env->store().load();
        AppConfig config = h.env->config();
        config.scanIntervalMinutes = configured;
        config.repositories.push_back(EnvHarness::configured(repo.path()));
        h.env->setConfig(config);

        QStringList events;
        waits.log = &events;
        connect(h.env.get(), &AppEnvironment::isScanningChanged, this, [&](bool scanning) {
            if (scanning)
                events.append(QStringLiteral("scan"));
        });
        h.env->startPeriodicScanning();
        // Starting returns at once; the first wait begins in the event loop.
        QVERIFY(waits.asked.empty());
        QTRY_VERIFY(events.size() >= 5);
        QCOMPARE(waits.count(asked), qsizetype(waits.asked.size()));
        QCOMPARE(events.mid(0, 5), QStringList({"wait", "scan", "wait", "scan", "wait"}));

        QVERIFY(shutdown(*h.env));
        const auto seen = events.size();
        QVERIFY(noLoopRuns(*h.env));
        QCOMPARE(events.size(), seen);
    }

    void syncLoopIntervalFollowsTheSetting_data()
    {
        QTest::addColumn<SyncPrefs::Interval>("interval");
        QTest::addColumn<qint64>("asked");
        QTest::newRow("15 minutes") << SyncPrefs::Interval::m15 << qint64(900000);
        QTest::newRow("30 minutes") << SyncPrefs::Interval::m30 << qint64(1800000);
        QTest::newRow("an hour") << SyncPrefs::Interval::h1 << qint64(3600000);
    }
    void syncLoopIntervalFollowsTheSetting()
    {
        QFETCH(SyncPrefs::Interval, interval);
        QFETCH(qint64, asked);
        World w;
        Waits waits;
        w.h.make({.loopWait = waits.function()});
        w.env().store().load();
        AppConfig config = w.env().config();
        config.sync.interval = interval;
        w.env().setConfig(config);

        w.env().startPeriodicSync();
        QTRY_VERIFY(waits.asked.size() >= 3);
        QCOMPARE(waits.count(asked), qsizetype(waits.asked.size()));

        // Manual stops the running loop and starts none.
        config.sync.interval = SyncPrefs::Interval::manual;
        w.env().setConfig(config);
        w.env().startPeriodicSync();
        const auto asks = waits.asked.size();
        QVERIFY(noLoopRuns(w.env()));
        QCOMPARE(waits.asked.size(), asks);
        QCOMPARE(requestsTo(w.server, "/user"), 0);
    }

    void syncLoopWakeUpReadsAccountsAndNetwork_data()
    {
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("syncs");
        QTest::newRow("no account with sync on") << false << false << false << false;
        QTest::newRow("any network without wifi only") << true << false << true << true;
        QTest::newRow("wifi only on a metered network") << true << true << true << false;
        QTest::newRow("wifi only off the metered network") << true << true << false << true;
    }
    void syncLoopWakeUpReadsAccountsAndNetwork()
    {
        QFETCH(bool, syncEnabled);
        QFETCH(bool, wifiOnly);
        QFETCH(bool, metered);
        QFETCH(bool, syncs);
        World w;
        serveOcto(w.server);
        Waits waits;
        std::atomic<bool> pathMetered = false;
        w.h.make({.loopWait = waits.function(), .pathMetered = [&pathMetered] { return pathMetered.load(); }});
        w.env().store().load();
        AppConfig config = w.env().config();
        config.sync.interval = SyncPrefs::Interval::m15;
        w.env().setConfig(config);
        w.env().startPeriodicSync();
        QTRY_VERIFY(!waits.asked.empty());

        // Changed after the start: the wake-up reads them anew.
        w.env().store().upsertAccount(ghAccount(QStringLiteral("A1"), syncEnabled));
        config.sync.wifiOnly = wifiOnly;
        w.env().setConfig(config);
        pathMetered = metered;
        const auto asks = waits.asked.size();
        QTRY_VERIFY(waits.asked.size() >= asks + 2);
        QCOMPARE(requestsTo(w.server, "/user") > 0, syncs);
        QVERIFY(shutdown(w.env()));
    }

    void dayReviewLoopWakesAtTheReviewTime_data()
    {
        QTest::addColumn<bool>("endDayReview");
        QTest::newRow("review on") << true;
        QTest::newRow("review off") << false;
    }
    void dayReviewLoopWakesAtTheReviewTime()
    {
        QFETCH(bool, endDayReview);
        EnvHarness::Harness h;
        Waits waits;
        std::vector<ReminderEvent> posted;
        h.make({.notify = [&posted](const ReminderEvent& r) { posted.push_back(r); }, .loopWait = waits.function()});
        h.env->store().load();
        AppConfig config = h.env->config();
        // An hour and a half after the fixed clock, on the local wall clock.
        config.dailyReviewTime = EnvHarness::fixedNow().toLocalTime().addSecs(5400).toString(QStringLiteral("HH:mm"));
        config.reminders.endDayReview = endDayReview;
        h.env->setConfig(config);
        QCOMPARE(h.env->secondsUntilNextReview(), 5400.0);

        h.env->startDailyReviewScheduling();
        QTRY_VERIFY(waits.asked.size() >= 3);
        QCOMPARE(waits.count(5400000), qsizetype(waits.asked.size()));
        QVERIFY(shutdown(*h.env));
        QVERIFY(noLoopRuns(*h.env));

        if (!endDayReview) {
            QVERIFY(posted.empty());
            QVERIFY(h.env->store().reminders(false).empty());
            return;
        }
        // Each review resolves the one before: one stays open, and it is the last one posted.
        QVERIFY(posted.size() >= 2);
        QCOMPARE(posted.back().kind, ReminderKind::endDayReview);
        QCOMPARE(h.env->unresolvedReminders().size(), size_t(1));
        QCOMPARE(h.env->unresolvedReminders()[0].id, posted.back().id);
    }

    // Shutdown during the waits: no scan, no sync and no review follows.
    void loopsCancelledDuringTheirWaitDoNothing()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("work/one"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        World w;
        serveOcto(w.server);
        Waits waits;
        waits.shortWait = 300ms;
        std::vector<ReminderEvent> posted;
        AppConfig config;
        config.sync.syncOnStart = false;
        config.sync.interval = SyncPrefs::Interval::m15;
        config.repositories.push_back(EnvHarness::configured(repo.path()));
        w.prepare(config, {ghAccount(QStringLiteral("A1"))});
        w.h.make({.notify = [&posted](const ReminderEvent& r) { posted.push_back(r); }, .loopWait = waits.function()});
        QVERIFY(wait([&w](std::function<void()> done) { w.env().bootstrap(std::move(done)); }));
        QSignalSpy scanning(&w.env(), &AppEnvironment::isScanningChanged);
        QTRY_COMPARE(waits.asked.size(), size_t(3));

        QVERIFY(shutdown(w.env()));
        QVERIFY(noLoopRuns(w.env()));
        QCOMPARE(waits.asked.size(), size_t(3));
        QCOMPARE(scanning.size(), 0);
        QVERIFY(posted.empty());
        QCOMPARE(requestsTo(w.server, "/user"), 0);
    }
};

TARNWICK_TEST(LoopScheduleEnvironmentTest)
#include "LoopScheduleEnvironmentTest.moc"
