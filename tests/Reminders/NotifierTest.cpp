/*
 * Tests `Notifier::post` over real D-Bus messages. Each test starts a private session bus,
 * registers a `FakeNotificationServer` on one connection, posts from another connection, and then
 * checks what the server received. The completion callback fills a shared `Outcome` that the test
 * polls with `QTRY_VERIFY` while the event loop runs. The cases cover the title for each reminder
 * kind, body escaping that depends on the server's capabilities, and posts that show nothing
 * because there is no bus, no service or a refusing server.
 */
#include "Reminders/Notifier.h"

#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "ReminderFixtures.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ReminderFixtures;

namespace {

// Only kind and message vary; the trigger time is fixed.
ReminderEvent reminder(ReminderKind kind, const QString& message)
{
    ReminderEvent r;
    r.kind = kind;
    r.message = message;
    r.triggeredAt = utc("2025-06-11T10:00:00");
    return r;
}

// The outcome of one post, once its callback has run.
struct Outcome {
    // Set when the callback runs, so the test can wait for it.
    bool finished = false;
    // The value the callback reported, that is, whether the notification was shown.
    bool shown = false;
};

// The callback can run after `post` returns, so it holds its own `shared_ptr` and the `Outcome`
// stays alive while the test polls it.
std::shared_ptr<Outcome> post(const ReminderEvent& r, const QDBusConnection& bus)
{
    auto outcome = std::make_shared<Outcome>();
    Notifier::post(r, bus, [outcome](bool shown) {
        outcome->finished = true;
        outcome->shown = shown;
    });
    return outcome;
}

} // namespace

// Posts through a private bus of the test's own, with a fake notification daemon on a second
// connection, so the messages really cross D-Bus.
class NotifierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    // Counts connections made in the current test so that each one gets a distinct name.
    int m_connections = 0;

    // Names look like "notifier-test-server-1", then "notifier-test-app-2"; distinct names keep
    // the server and the app on separate connections.
    QDBusConnection connect(const char* role)
    {
        return m_bus->connect(QStringLiteral("notifier-test-%1-%2").arg(QLatin1String(role)).arg(++m_connections));
    }

private Q_SLOTS:
    // A fresh bus for each test, so registrations and notifications from one test cannot reach the
    // next; `cleanup` destroys it.
    void init()
    {
        m_bus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->error()));
    }

    void cleanup() { m_bus.reset(); }

    void postsTheTitleAndBodyOfEachKind_data()
    {
        // The kind is stored as an int in the table and cast back to `ReminderKind` in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        const std::pair<ReminderKind, const char16_t*> titles[] = {
            {ReminderKind::needsPush, u"Tarnwick \u2014 Push pending"},
            {ReminderKind::needsCommit, u"Tarnwick \u2014 Commit pending"},
            {ReminderKind::behindRemote, u"Tarnwick \u2014 Behind the remote"},
            {ReminderKind::staleDirty, u"Tarnwick \u2014 Stale changes"},
            {ReminderKind::needsPull, u"Tarnwick \u2014 Pull pending"},
            {ReminderKind::noUpstream, u"Tarnwick \u2014 Branch without upstream"},
            {ReminderKind::remoteOnly, u"Tarnwick \u2014 Repositories on GitHub only"},
            {ReminderKind::tokenIssue, u"Tarnwick \u2014 Token GitHub invalid"},
            {ReminderKind::endDayReview, u"Tarnwick \u2014 End of day"},
        };
        // Each row is named after the kind's raw name.
        for (const auto& [kind, title] : titles)
            QTest::newRow(rawName(kind).data()) << int(kind) << QString::fromUtf16(title);
    }

    void postsTheTitleAndBodyOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        FakeNotificationServer server;
        QVERIFY(server.registerOn(connect("server")));

        const QString message = QStringLiteral("Account \u201CWork\u201D \u2014 api: 2 unpushed commits.");
        const auto outcome = post(reminder(static_cast<ReminderKind>(kind), message), connect("app"));
        // Spins the event loop until the D-Bus reply has reached the callback.
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->shown);

        QCOMPARE(server.received().size(), std::size_t(1));
        const FakeNotificationServer::Notification& n = server.received()[0];
        QCOMPARE(n.summary, title);
        QCOMPARE(n.body, message);
        QCOMPARE(n.appName, QStringLiteral("Tarnwick"));
        QCOMPARE(n.replacesID, 0u); // never replaces an earlier reminder
        QVERIFY(n.actions.isEmpty());
        QVERIFY(n.hints.isEmpty());
        // Under the freedesktop notification spec, -1 leaves the expiry to the server's default.
        QCOMPARE(n.expireTimeout, -1);
    }

    void bodyIsEscapedOnlyForMarkupServers_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // Contains `&`, `<` and `>`, the characters markup escaping changes.
        const QString plain = QStringLiteral("R&D <tools>: 1 unpushed commit. Push them.");
        QTest::newRow("plain-text server") << QStringList{"body", "actions"} << plain;
        // A server that lists "body-markup" gets the body XML-escaped; one without it gets the
        // text unchanged.
        QTest::newRow("markup server") << QStringList{"body", "body-markup"}
                                       << QStringLiteral("R&amp;D &lt;tools&gt;: 1 unpushed commit. Push them.");
    }

    void bodyIsEscapedOnlyForMarkupServers()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        FakeNotificationServer server(capabilities);
        QVERIFY(server.registerOn(connect("server")));

        const auto outcome = post(reminder(ReminderKind::needsPush, QStringLiteral("R&D <tools>: 1 unpushed commit. "
                                                                                   "Push them.")),
                                  connect("app"));
        QTRY_VERIFY(outcome->finished);
        QCOMPARE(server.received().size(), std::size_t(1));
        QCOMPARE(server.received()[0].body, body);
        QCOMPARE(server.received()[0].summary, QStringLiteral("Tarnwick \u2014 Push pending"));
    }

    void busWithoutServiceShowsNothing()
    {
        // No server is registered on this bus; the callback must still run and report that nothing
        // was shown.
        const auto outcome = post(reminder(ReminderKind::needsPush, QStringLiteral("api")), connect("app"));
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!outcome->shown);
    }

    void refusedNotificationIsDroppedSilently()
    {
        FakeNotificationServer server;
        server.setRefuseNotifications(true);
        QVERIFY(server.registerOn(connect("server")));

        // The server records nothing it refuses, and the post reports false without any other
        // error.
        const auto outcome = post(reminder(ReminderKind::staleDirty, QStringLiteral("api")), connect("app"));
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!outcome->shown);
        QVERIFY(server.received().empty());
    }

    void noBusShowsNothing()
    {
        // The socket path points into an empty temporary directory, so the connection cannot be
        // made.
        QTemporaryDir dir;
        const QString name = QStringLiteral("notifier-test-no-bus");
        const QDBusConnection absent =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")), name);
        QVERIFY(!absent.isConnected());

        const auto outcome = post(reminder(ReminderKind::endDayReview, QStringLiteral("End of day")), absent);
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!outcome->shown);
        // Removes the named connection so that its name does not linger after the test.
        QDBusConnection::disconnectFromBus(name);
    }
};

// Needed for moc because the `Q_OBJECT` class lives in this .cpp file.
TARNWICK_TEST(NotifierTest)
#include "NotifierTest.moc"
