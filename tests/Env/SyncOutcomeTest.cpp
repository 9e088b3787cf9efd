/*
 * Tests SyncOutcome::problem, which turns a RemoteSyncSummary and the account list into an
 * optional message for the user after a manual sync. Each data row sets the account state, the
 * counts of synced and failed accounts and the skipped flag, and gives the exact expected text, or
 * an empty one when all went well.
 */
#include "Env/SyncOutcome.h"

#include "TestRegistry.h"

#include <QTest>

namespace {

// A single account, "A", whose display name "Work" appears in the error text.
GitHubAccount accountWith(bool syncEnabled)
{
    GitHubAccount a;
    a.id = QStringLiteral("A");
    a.displayName = QStringLiteral("Work");
    a.syncEnabled = syncEnabled;
    return a;
}

} // namespace

// What a user is told after pressing Sync Now: never silence when nothing came from GitHub.
class SyncOutcomeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no account, or with sync turned off, the message says why, even though both counts are
    // zero. Failed accounts are cited from summary.errors in parentheses. "1 of 2" comes from
    // synced plus failed. A skipped sync reports only skippedReason.
    void saysWhyNothingWasSynced_data()
    {
        QTest::addColumn<int>("accounts"); // 0 none, 1 sync off, 2 sync on
        QTest::addColumn<qint64>("synced");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no account") << 0 << qint64(0) << qint64(0) << false
                                    << "Nothing was synced with GitHub: no GitHub account is set up. Add a token or "
                                       "import the gh login in Accounts; only the local repositories were scanned.";
        QTest::newRow("sync turned off") << 1 << qint64(0) << qint64(0) << false
                                         << "Nothing was synced with GitHub: no account has sync turned on; only the "
                                            "local repositories were scanned.";
        QTest::newRow("only invalid accounts")
            << 2 << qint64(0) << qint64(1) << false
            << "Nothing was synced with GitHub: no account could be synced (Work: no token available (Keychain / gh "
               "CLI)).";
        QTest::newRow("one of two failed") << 2 << qint64(1) << qint64(1) << false
                                           << "1 of 2 accounts could not be synced (Work: no token available "
                                              "(Keychain / gh CLI)).";
        QTest::newRow("another sync running")
            << 2 << qint64(0) << qint64(0) << true << "Sync skipped: a sync is already running.";
        QTest::newRow("all synced") << 2 << qint64(1) << qint64(0) << false << "";
    }
    void saysWhyNothingWasSynced()
    {
        QFETCH(int, accounts);
        QFETCH(qint64, synced);
        QFETCH(qint64, failed);
        QFETCH(bool, skipped);
        QFETCH(QString, problem);
        std::vector<GitHubAccount> list;
        if (accounts > 0)
            list.push_back(accountWith(accounts == 2));
        RemoteSyncSummary summary;
        summary.accountsSynced = synced;
        summary.accountsFailed = failed;
        // The error text is added only when some account failed, matching the rows that cite it.
        if (failed)
            summary.errors = {QStringLiteral("Work: no token available (Keychain / gh CLI)")};
        if (skipped) {
            summary.skipped = true;
            summary.skippedReason = QStringLiteral("a sync is already running");
        }
        // value_or turns "no problem" into an empty string, so the "all synced" row compares equal
        // to "".
        QCOMPARE(SyncOutcome::problem(summary, list).value_or(QString()), problem);
    }
};

TARNWICK_TEST(SyncOutcomeTest)
#include "SyncOutcomeTest.moc"
