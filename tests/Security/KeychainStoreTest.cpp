#include "Security/KeychainStore.h"

#include "PrivateSessionBus.h"
#include "SecretServiceCheck.h"
#include "Security/SecretServiceBackend.h"
#include "TestRegistry.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString kService = QStringLiteral("com.orvel.tarnwick");

QString freshAccount()
{
    return QStringLiteral("com.orvel.tarnwick.account.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// What the probe printed, run against the session bus at `busAddress`.
QByteArray runProbe(const QString& busAddress, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(KEYCHAIN_PROBE), arguments);
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return "probe failed: " + probe.readAllStandardError();
    return probe.readAllStandardOutput();
}

} // namespace

// Runs against the real Secret Service that scripts/test-session starts in a private D-Bus session.
class KeychainStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        if (!test.startsWith("unreachable") && !test.startsWith("locked"))
            TARNWICK_NEEDS_SECRET_SERVICE();
    }

    void secretRoundTrips_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("token") << QStringLiteral("ghp_0123456789abcdefABCDEF0123456789abcd");
        QTest::newRow("non-ascii") << QStringLiteral("clé-秘密-🔑");
        QTest::newRow("empty") << QString(QLatin1String(""));
        QTest::newRow("long") << QString(4096, QLatin1Char('k'));
    }

    void secretRoundTrips()
    {
        QFETCH(QString, secret);
        KeychainStore store(kService);
        const QString account = freshAccount();
        QVERIFY(store.set(secret, account));
        const std::optional<QString> back = store.string(account);
        QVERIFY(back.has_value());
        QCOMPARE(*back, secret);
        store.deleteItem(account);
    }

    void writingAgainReplacesTheValue()
    {
        KeychainStore store(kService);
        const QString account = freshAccount();
        QVERIFY(store.set(QStringLiteral("first"), account));
        QVERIFY(store.set(QStringLiteral("second"), account));
        QCOMPARE(store.string(account), std::optional<QString>(QStringLiteral("second")));
        store.deleteItem(account);
    }

    void neverWrittenReadsNone()
    {
        KeychainStore store(kService);
        QCOMPARE(store.string(freshAccount()), std::nullopt);
    }

    void deleteRemovesAndToleratesAbsentItems()
    {
        KeychainStore store(kService);
        const QString account = freshAccount();
        store.deleteItem(account);
        QVERIFY(store.set(QStringLiteral("token"), account));
        store.deleteItem(account);
        QCOMPARE(store.string(account), std::nullopt);
    }

    void servicesDoNotSeeEachOthersItems()
    {
        KeychainStore ours(kService);
        KeychainStore other(QStringLiteral("com.orvel.tarnwick.other"));
        const QString account = freshAccount();
        QVERIFY(ours.set(QStringLiteral("ours"), account));
        QCOMPARE(other.string(account), std::nullopt);
        QVERIFY(other.set(QStringLiteral("theirs"), account));
        QCOMPARE(ours.string(account), std::optional<QString>(QStringLiteral("ours")));
        other.deleteItem(account);
        QCOMPARE(ours.string(account), std::optional<QString>(QStringLiteral("ours")));
        ours.deleteItem(account);
    }

    void bytesThatAreNotUtf8ReadAsNone()
    {
        const QString account = freshAccount();
        QVERIFY(SecretServiceBackend::store(kService.toStdString(), account.toStdString(), "tok\xff\xfe",
                                            KeychainStore::defaultTimeout));
        KeychainStore store(kService);
        QCOMPARE(store.string(account), std::nullopt);
        store.deleteItem(account);
    }

    // Without a reachable Secret Service nothing is kept anywhere else: reads are empty, writes
    // refuse. A bus that accepts the connection but never answers must not hold the caller forever.
    // The read says the keyring is missing, not that the item is: a caller must not take the
    // token for gone.
    void unreachableServiceReadsNoneAndRefusesWrites_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("no bus socket") << QStringLiteral("none");
        QTest::newRow("bus that never answers") << QStringLiteral("silent");
        QTest::newRow("bus without the Secret Service") << QStringLiteral("bus");
    }

    void unreachableServiceReadsNoneAndRefusesWrites()
    {
        QFETCH(QString, peer);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("bus"));
        QLocalServer server;
        if (peer == u"silent")
            QVERIFY(server.listen(socket));
        PrivateSessionBus bus;
        if (peer == u"bus")
            QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        const QString address = peer == u"bus" ? bus.address() : QStringLiteral("unix:path=") + socket;

        QCOMPARE(runProbe(address, {QStringLiteral("300"), kService, freshAccount(), QStringLiteral("token")}),
                 QByteArray("read none missing\nwrite false\ndelete returned\n"));
    }

    // A keyring daemon of the test's own on a bus of its own, its collection then locked over
    // D-Bus: the item is there and cannot be read, which is not the same as no item. No prompter
    // runs on that bus, so the unlock the read asks for cannot succeed.
    void lockedKeyringIsToldApartFromAnAbsentItem()
    {
        PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), folder);
        }
        QProcess keyring;
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY2(keyring.waitForStarted(), qPrintable(keyring.errorString()));
        // An empty password creates and unlocks the "login" collection, the default one.
        keyring.write("\n");
        keyring.closeWriteChannel();
        const auto stopKeyring = qScopeGuard([&keyring] {
            keyring.terminate();
            if (!keyring.waitForFinished(5000))
                keyring.kill();
            keyring.waitForFinished();
        });
        QDBusConnection connection = bus.connect(QStringLiteral("keychain-lock-test"));
        const auto defaultCollection = [&connection] {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
            call << QStringLiteral("default");
            const QDBusMessage reply = connection.call(call);
            return reply.arguments().isEmpty() ? QString() : reply.arguments().front().value<QDBusObjectPath>().path();
        };
        QTRY_VERIFY_WITH_TIMEOUT(defaultCollection().endsWith(u"/collection/login"), 20000);

        const QString stored = freshAccount();
        const QStringList timeout{QStringLiteral("5000"), kService};
        QCOMPARE(runProbe(bus.address(), timeout + QStringList{stored, QStringLiteral("token"), QStringLiteral("keep")}),
                 QByteArray("read none reachable\nwrite true\n"));

        QDBusMessage lock =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                           QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
        const QDBusMessage locked = connection.call(lock);
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

        QCOMPARE(runProbe(bus.address(), timeout + QStringList{stored, QStringLiteral("-")}),
                 QByteArray("read none locked\n"));
        QCOMPARE(runProbe(bus.address(), timeout + QStringList{freshAccount(), QStringLiteral("-")}),
                 QByteArray("read none reachable\n"));
    }
};

TARNWICK_TEST(KeychainStoreTest)
#include "KeychainStoreTest.moc"
