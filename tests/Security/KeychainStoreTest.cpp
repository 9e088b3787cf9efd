#include "Security/KeychainStore.h"

#include "SecretServiceCheck.h"
#include "Security/SecretServiceBackend.h"
#include "TestRegistry.h"

#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString kService = QStringLiteral("com.orvel.tarnwick");

QString freshAccount()
{
    return QStringLiteral("com.orvel.tarnwick.account.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Runs against the real Secret Service that scripts/test-session starts in a private D-Bus session.
class KeychainStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        if (!test.startsWith("unreachable"))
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
    void unreachableServiceReadsNoneAndRefusesWrites_data()
    {
        QTest::addColumn<bool>("silentPeer");
        QTest::newRow("no bus socket") << false;
        QTest::newRow("bus that never answers") << true;
    }

    void unreachableServiceReadsNoneAndRefusesWrites()
    {
        QFETCH(bool, silentPeer);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("bus"));
        QLocalServer server;
        if (silentPeer)
            QVERIFY(server.listen(socket));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(KEYCHAIN_PROBE),
                    {QStringLiteral("300"), kService, freshAccount(), QStringLiteral("token")});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput(), QByteArray("read none\nwrite false\ndelete returned\n"));
    }
};

TARNWICK_TEST(KeychainStoreTest)
#include "KeychainStoreTest.moc"
