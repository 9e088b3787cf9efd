/*
 * Tests the LoopActions helpers against a real Store kept in a temporary folder: firing the
 * end-of-day review, finding an account that can sync, and deciding whether a sync wake runs. The
 * namespace helpers build reminders, day activity rows and accounts with only the fields these
 * tests read. The day-review test seeds the store, fires the review with a clock fixed at m_now,
 * and checks three things: what was posted, the returned list of open reminders, and what a second
 * Store reads back from the same folder.
 */
#include "Env/LoopActions.h"
#include "EnvTestKit.h"
#include "ScopedTimeZone.h"
#include "Services/Store.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

using EnvTestKit::utc;

// The message is always "earlier" and only the kind and UTC trigger instant vary. The id is left
// to ReminderEvent's own default, and the review test later expects the store to keep that id
// unchanged.
ReminderEvent reminder(ReminderKind kind, const char* triggeredAt)
{
    ReminderEvent r;
    r.kind = kind;
    r.message = QStringLiteral("earlier");
    r.triggeredAt = utc(triggeredAt);
    return r;
}

// A row counts as active for its date only when it has commits or estimated seconds, as the data
// rows below expect.
DayActivity activity(const QString& repoID, const QString& dateKey, qint64 commits, qint64 seconds)
{
    DayActivity a;
    a.repoID = repoID;
    a.dateKey = dateKey;
    a.commitCount = commits;
    a.estimatedSeconds = seconds;
    return a;
}

// The id doubles as the display name, so only the sync flag varies between accounts.
GitHubAccount syncAccount(const QString& id, bool syncEnabled)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = id;
    a.syncEnabled = syncEnabled;
    return a;
}

} // namespace

// The actions of the end-of-day and sync loops against a real store.
class LoopScheduleDayReviewTest : public QObject {
    Q_OBJECT

    // 21:30 in Berlin, the evening of 14 June 2026.
    const QDateTime m_now = utc("2026-06-14T19:30:00Z");

private Q_SLOTS:
    // Only rows dated 2026-06-14 (local today under Berlin time) count, and only those with
    // commits or seconds. For example, a has 2 commits and b has 1 second, so both count; c has
    // neither, and d is dated the day before, so the message says 2 projects.
    void reviewReplacesEarlierReviewsWithOne_data()
    {
        QTest::addColumn<std::vector<DayActivity>>("rows");
        QTest::addColumn<QString>("message");

        QTest::newRow("two active of three")
            << std::vector<DayActivity>{activity("/r/a", "2026-06-14", 2, 0), activity("/r/b", "2026-06-14", 0, 1),
                                        activity("/r/c", "2026-06-14", 0, 0), activity("/r/d", "2026-06-13", 5, 900)}
            << "End of day: you worked on 2 projects. Review and note it in the journal.";
        QTest::newRow("rows without commits or time count nothing")
            << std::vector<DayActivity>{activity("/r/c", "2026-06-14", 0, 0)}
            << "End of day: no active project today. Want to note anything in the journal?";
        QTest::newRow("no rows at all") << std::vector<DayActivity>{}
                                        << "End of day: no active project today. Want to note anything in the journal?";
    }
    void reviewReplacesEarlierReviewsWithOne()
    {
        QFETCH(std::vector<DayActivity>, rows);
        QFETCH(QString, message);
        // Berlin time turns m_now (19:30 UTC) into 21:30 local on 14 June, so the dateKey
        // "2026-06-14" is today.
        const ScopedTimeZone zone("Europe/Berlin");
        QTemporaryDir dir;
        Store store(dir.path(), [this] { return m_now; });
        store.load();
        for (const DayActivity& row : rows)
            store.upsertDayActivity(row);
        const ReminderEvent push = reminder(ReminderKind::needsPush, "2026-06-14T10:00:00Z");
        // Two earlier end-of-day reviews sit next to an unrelated push reminder. The expected
        // result is that one new review replaces both earlier reviews while the push reminder
        // stays open.
        store.upsertReminders({reminder(ReminderKind::endDayReview, "2026-06-12T19:30:00Z"),
                               reminder(ReminderKind::endDayReview, "2026-06-13T19:30:00Z"), push});

        std::vector<ReminderEvent> posted;
        // true turns the review on. The callback collects every reminder the action posts.
        const auto unresolved = LoopActions::fireDayReviewIfEnabled(
            store, true, [this] { return m_now; }, [&](const ReminderEvent& r) { posted.push_back(r); });

        QVERIFY(unresolved);
        QCOMPARE(posted.size(), size_t(1));
        QCOMPARE(posted[0].kind, ReminderKind::endDayReview);
        QCOMPARE(posted[0].message, message);
        QCOMPARE(posted[0].triggeredAt, m_now);
        // The returned open reminders list the new review first, then the push reminder.
        QCOMPARE(unresolved->size(), size_t(2));
        QCOMPARE((*unresolved)[0].id, posted[0].id);
        QCOMPARE((*unresolved)[1].id, push.id);

        // Flushed: a second store on the same folder sees the same open reminders.
        Store reread(dir.path());
        reread.load();
        QCOMPARE(reread.reminders(true).size(), size_t(2));
        // Four stored but two open: the two earlier reviews are kept on disk but are no longer
        // returned by reminders(true).
        QCOMPARE(reread.reminders(false).size(), size_t(4));
    }

    // With the review turned off, the action returns an empty optional and posts nothing. The
    // earlier review stays open, and no reminders.json is written; the earlier upsertReminders
    // call alone does not create that file either.
    void reviewOffTouchesNothing()
    {
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        store.upsertReminders({reminder(ReminderKind::endDayReview, "2026-06-13T19:30:00Z")});
        bool posted = false;
        const auto unresolved = LoopActions::fireDayReviewIfEnabled(
            store, false, [this] { return m_now; }, [&](const ReminderEvent&) { posted = true; });
        QVERIFY(!unresolved);
        QVERIFY(!posted);
        QCOMPARE(store.reminders(true).size(), size_t(1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("reminders.json"))));
    }

    // The result is true only when at least one stored account has sync enabled; accounts with
    // sync off count for nothing.
    void syncableAccountComesFromTheStore_data()
    {
        QTest::addColumn<std::vector<GitHubAccount>>("accounts");
        QTest::addColumn<bool>("syncable");
        QTest::newRow("none") << std::vector<GitHubAccount>{} << false;
        QTest::newRow("sync off only") << std::vector<GitHubAccount>{syncAccount("a", false)} << false;
        QTest::newRow("one of two") << std::vector<GitHubAccount>{syncAccount("a", false), syncAccount("b", true)}
                                    << true;
    }
    void syncableAccountComesFromTheStore()
    {
        QFETCH(std::vector<GitHubAccount>, accounts);
        QFETCH(bool, syncable);
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        for (const GitHubAccount& a : accounts)
            store.upsertAccount(a);
        QCOMPARE(LoopActions::hasSyncableAccount(store), syncable);
    }

    // The sync runs only when a syncable account exists. When wifiOnly is set, a metered path also
    // blocks it; without wifiOnly, a metered path is fine.
    void syncWakeSkipsOnlyWithoutAccountsOrOnAMeteredPathWhenAsked_data()
    {
        QTest::addColumn<bool>("syncable");
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<bool>("runs");
        QTest::newRow("no account") << false << false << false << false;
        QTest::newRow("account, any path") << true << false << true << true;
        QTest::newRow("wifi only, metered") << true << true << true << false;
        QTest::newRow("wifi only, unmetered") << true << true << false << true;
    }
    void syncWakeSkipsOnlyWithoutAccountsOrOnAMeteredPathWhenAsked()
    {
        QFETCH(bool, syncable);
        QFETCH(bool, wifiOnly);
        QFETCH(bool, metered);
        QFETCH(bool, runs);
        QCOMPARE(LoopActions::syncWakeShouldRun(syncable, wifiOnly, metered), runs);
    }
};

TARNWICK_TEST(LoopScheduleDayReviewTest)
#include "LoopScheduleDayReviewTest.moc"
