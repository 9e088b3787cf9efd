/*
 * Checks ReminderEngine::reconcile, which takes the current time, ReminderPrefs, the RepoConfig
 * list, the RepoSnapshot list, the WorkSession list and the reminders already raised, and returns
 * ReminderChanges: new reminders in emit and ids to close in resolve. Each test builds its inputs
 * with the ReminderFixtures builders, runs reconcile once, and compares either the "kind message"
 * strings from described() or the sizes and ids of the result. A Europe/Berlin ScopedTimeZone is
 * set before every test because "today" and the stale cutoff are local calendar days; a few tests
 * set their own zone. The last tests cover reminderKey strings and the endDayReview reminder.
 */
#include "Reminders/ReminderEngine.h"

#include "ReminderFixtures.h"
#include "Reminders/ReminderKey.h"
#include "TestRegistry.h"

#include <QTest>

#include <limits>

using namespace ReminderFixtures;


namespace {

// Builds prefs with exactly one of the four reminder flags on, so a snapshot that meets several
// conditions still yields only the reminder under test; the flag is passed as a pointer to a bool
// member, such as &ReminderPrefs::needsCommit.
ReminderPrefs onlyFlag(bool ReminderPrefs::*flag)
{
    ReminderPrefs p;
    // Every other ReminderPrefs field keeps its default, so callers set thresholds such as
    // commitAfterWorkMinutes or staleDirtyAfterDays themselves where a row depends on them.
    p.needsPush = p.needsCommit = p.behindRemote = p.staleDirty = false;
    p.*flag = true;
    return p;
}

} // namespace

// QTest runs each private slot as one test, and a slot with a _data twin once per row of that
// table.
class ReminderEngineTest : public QObject {
    Q_OBJECT

    std::optional<ScopedTimeZone> m_zone;

private Q_SLOTS:
    // A fresh ScopedTimeZone is emplaced for each test, and cleanup resets the optional so it is
    // gone before the next init.
    void init() { m_zone.emplace("Europe/Berlin"); }
    void cleanup() { m_zone.reset(); }

    // One row per message form, run with default prefs; each expected list is in the order
    // reconcile emits, which the last row pins down.
    void messagesOfEachCondition_data()
    {
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<QList<qint64>>("files");
        QTest::addColumn<qint64>("commitsToday");
        QTest::addColumn<int>("lastCommitDaysAgo"); // -1: no known last commit
        QTest::addColumn<int>("workMinutes");
        QTest::addColumn<std::optional<qint64>>("staleDaysThreshold");
        QTest::addColumn<QStringList>("expected");

        // Five zero counts for snap.files give a clean working tree, so neither needsCommit nor
        // staleDirty can fire in rows that use it.
        const QList<qint64> tidy{0, 0, 0, 0, 0};
        const std::optional<QString> none;
        // Empty means the repository sets no staleDaysThreshold of its own and the prefs value
        // applies; the "no known commit" row shows that default printed as 3 days.
        const std::optional<qint64> prefsDays;
        // Ahead 1 with a tidy tree and nothing behind raises only needsPush, with the singular
        // "commit"; the next row checks the plural.
        QTest::newRow("one unpushed") << none << qint64(1) << qint64(0) << tidy << qint64(0) << 0 << 0 << prefsDays
                                      << QStringList{"needsPush api: 1 unpushed commit. Push them."};
        QTest::newRow("two unpushed") << none << qint64(2) << qint64(0) << tidy << qint64(0) << 0 << 0 << prefsDays
                                      << QStringList{"needsPush api: 2 unpushed commits. Push them."};
        QTest::newRow("one behind") << none << qint64(0) << qint64(1) << tidy << qint64(0) << 0 << 0 << prefsDays
                                    << QStringList{"behindRemote api: 1 commit behind the remote. Pull."};
        QTest::newRow("three behind") << none << qint64(0) << qint64(3) << tidy << qint64(0) << 0 << 0 << prefsDays
                                      << QStringList{"behindRemote api: 3 commits behind the remote. Pull."};
        // One modified file, 60 minutes of work and no commit today: the row expects the reminder,
        // so 60 minutes meets the default work threshold.
        QTest::newRow("one modified file")
            << none << qint64(0) << qint64(0) << QList<qint64>{1, 0, 0, 0, 0} << qint64(0) << 0 << 60 << prefsDays
            << QStringList{"needsCommit api: 1 modified file worked on today with no commit. Save your progress."};
        // Counts 1+2+3+4+5 = 15, so every one of the five file counters adds to the modified-file
        // total.
        QTest::newRow("dirty count sums all five")
            << none << qint64(0) << qint64(0) << QList<qint64>{1, 2, 3, 4, 5} << qint64(0) << 0 << 60 << prefsDays
            << QStringList{"needsCommit api: 15 modified files worked on today with no commit. Save your progress."};
        // The repository's threshold 7 replaces the prefs default; a last commit 8 days and 60 s
        // ago is older than the cutoff, and commitsToday 1 keeps needsCommit quiet.
        QTest::newRow("per-repository stale days win")
            << none << qint64(0) << qint64(0) << QList<qint64>{1, 0, 0, 0, 0} << qint64(1) << 8 << 0
            << std::optional<qint64>(7) << QStringList{"staleDirty api: uncommitted changes for more than 7 days."};
        // The plural "days" is kept even for a threshold of 1.
        QTest::newRow("one day still says days")
            << none << qint64(0) << qint64(0) << QList<qint64>{1, 0, 0, 0, 0} << qint64(1) << 2 << 0
            << std::optional<qint64>(1) << QStringList{"staleDirty api: uncommitted changes for more than 1 days."};
        // A threshold of -2 is printed as it is, and a commit 1 day old still counts as stale.
        QTest::newRow("negative days shown unchanged")
            << none << qint64(0) << qint64(0) << QList<qint64>{1, 0, 0, 0, 0} << qint64(1) << 1 << 0
            << std::optional<qint64>(-2) << QStringList{"staleDirty api: uncommitted changes for more than -2 days."};
        // -1 days means no last commit: lastCommitAt is cleared, and the dirty repository is stale
        // without any age check.
        QTest::newRow("no known commit is stale at once")
            << none << qint64(0) << qint64(0) << QList<qint64>{0, 0, 1, 0, 0} << qint64(1) << -1 << 0 << prefsDays
            << QStringList{"staleDirty api: uncommitted changes for more than 3 days."};
        // When a display name is given the body sets the name to "api-service", so "API" in the
        // message shows displayName is preferred over name.
        QTest::newRow("display name wins over name")
            << std::optional<QString>(QStringLiteral("API")) << qint64(1) << qint64(0) << tidy << qint64(0) << 0 << 0
            << prefsDays << QStringList{"needsPush API: 1 unpushed commit. Push them."};
        // Worked case: ahead 2, behind 1, 2 modified files, 90 minutes of work, no commit today
        // and no known last commit; all four conditions hold and come out as push, behind, commit,
        // stale.
        QTest::newRow("all four: push, behind, commit, stale")
            << none << qint64(2) << qint64(1) << QList<qint64>{2, 0, 0, 0, 0} << qint64(0) << -1 << 90 << prefsDays
            << QStringList{"needsPush api: 2 unpushed commits. Push them.",
                           "behindRemote api: 1 commit behind the remote. Pull.",
                           "needsCommit api: 2 modified files worked on today with no commit. Save your progress.",
                           "staleDirty api: uncommitted changes for more than 3 days."};
    }

    void messagesOfEachCondition()
    {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(qint64, ahead);
        QFETCH(qint64, behind);
        QFETCH(QList<qint64>, files);
        QFETCH(qint64, commitsToday);
        QFETCH(int, lastCommitDaysAgo);
        QFETCH(int, workMinutes);
        QFETCH(std::optional<qint64>, staleDaysThreshold);
        QFETCH(QStringList, expected);

        // Without a display name the name is "api", which every other expected text uses.
        RepoConfig config =
            repo(kApi, displayName ? QStringLiteral("api-service") : QStringLiteral("api"), displayName);
        config.staleDaysThreshold = staleDaysThreshold;
        // The extra 60 seconds puts the last commit just past a whole number of days, so 8 days
        // ago is strictly older than a 7-day cutoff rather than exactly on it.
        RepoSnapshot snap = clean(kApi, now().addDays(-lastCommitDaysAgo).addSecs(-60));
        // For -1 the computed time lies a day ahead and is then dropped, leaving no known commit.
        if (lastCommitDaysAgo < 0)
            snap.lastCommitAt.reset();
        snap.ahead = ahead;
        snap.behind = behind;
        // Copies the five table counts into snap.files in order.
        snap.files = {files[0], files[1], files[2], files[3], files[4]};
        snap.commitsToday = commitsToday;
        std::vector<WorkSession> sessions;
        // One session that ends ten minutes before now and lasts workMinutes, so all of it falls
        // on today; 0 minutes adds no session at all.
        if (workMinutes > 0)
            sessions.push_back(session(kApi, now().addSecs(-600), workMinutes * 60));

        // No existing reminders are passed, so each holding condition yields a new reminder and
        // nothing can be resolved.
        const ReminderChanges changes =
            ReminderEngine::reconcile(now(), ReminderPrefs{}, {config}, {snap}, sessions, {});
        QCOMPARE(described(changes.emit), expected);
        QVERIFY(changes.resolve.empty());
    }

    // Rows vary commits today, the work threshold in minutes and the sessions, and say whether a
    // needsCommit reminder is raised for a repository with 3 modified files.
    void commitReminderWaitsForEnoughWorkToday_data()
    {
        QTest::addColumn<qint64>("commitsToday");
        QTest::addColumn<qint64>("thresholdMinutes");
        QTest::addColumn<std::vector<WorkSession>>("sessions");
        QTest::addColumn<bool>("raised");

        // Sessions ending an hour before now lie wholly within the current Berlin day.
        const QDateTime earlier = now().addSecs(-3600);
        // Any commit today suppresses the reminder, even after five hours of work.
        QTest::newRow("a commit today, however long the work")
            << qint64(1) << qint64(60) << std::vector{session(kApi, earlier, 5 * 3600)} << false;
        // 3540 s falls short of 3600 s, while the next row at exactly 3600 s raises it: reaching
        // the threshold is enough.
        QTest::newRow("59 of 60 minutes")
            << qint64(0) << qint64(60) << std::vector{session(kApi, earlier, 59 * 60)} << false;
        QTest::newRow("exactly 60 minutes")
            << qint64(0) << qint64(60) << std::vector{session(kApi, earlier, 3600)} << true;
        // Two 1800-second sessions add up to the 3600 seconds needed.
        QTest::newRow("sessions add up") << qint64(0) << qint64(60)
                                         << std::vector{session(kApi, earlier, 1800), session(kApi, now(), 1800)}
                                         << true;
        // With a threshold of 0 no session is needed; the next row shows a negative threshold
        // behaves the same.
        QTest::newRow("threshold 0 needs no work") << qint64(0) << qint64(0) << std::vector<WorkSession>{} << true;
        QTest::newRow("negative threshold counts as 0")
            << qint64(0) << qint64(-30) << std::vector<WorkSession>{} << true;
        // 00:30 in Berlin: started yesterday evening, ended today, so all two hours count.
        QTest::newRow("ended today, started yesterday")
            << qint64(0) << qint64(60) << std::vector{session(kApi, utc("2025-06-10T22:30:00"), 2 * 3600)} << true;
        // 23:30 in Berlin the day before.
        QTest::newRow("ended yesterday") << qint64(0) << qint64(60)
                                         << std::vector{session(kApi, utc("2025-06-10T21:30:00"), 2 * 3600)} << false;
        // Work counts only for the session's own repoID; two hours on another path leave api at
        // zero.
        QTest::newRow("another repository's work")
            << qint64(0) << qint64(60) << std::vector{session(QStringLiteral("/home/dev/web"), earlier, 7200)} << false;
        // The first session alone is the largest qint64 in seconds, the second adds 1, and the
        // threshold is the largest qint64 in minutes; the row passes only if neither the sum nor
        // the minutes-to-seconds conversion wraps to a negative value.
        QTest::newRow("absurd threshold never wraps")
            << qint64(0) << std::numeric_limits<qint64>::max()
            << std::vector{session(kApi, earlier, std::numeric_limits<qint64>::max()), session(kApi, earlier, 1)}
            << true;
    }

    void commitReminderWaitsForEnoughWorkToday()
    {
        QFETCH(qint64, commitsToday);
        QFETCH(qint64, thresholdMinutes);
        QFETCH(std::vector<WorkSession>, sessions);
        QFETCH(bool, raised);

        // Only needsCommit is on, so the 3 modified files cannot raise a push, behind or stale
        // reminder.
        ReminderPrefs prefs = onlyFlag(&ReminderPrefs::needsCommit);
        prefs.commitAfterWorkMinutes = thresholdMinutes;
        // The last commit is two hours old; whether a commit happened today comes from the table's
        // commitsToday, not from this time.
        RepoSnapshot snap = clean(kApi, now().addSecs(-7200));
        snap.files.modified = 3;
        snap.commitsToday = commitsToday;

        const ReminderChanges changes =
            ReminderEngine::reconcile(now(), prefs, {repo(kApi, QStringLiteral("api"))}, {snap}, sessions, {});
        // Checks only the count, since the one possible reminder is needsCommit.
        QCOMPARE(changes.emit.size(), std::size_t(raised ? 1 : 0));
    }

    // One session at fixed UTC instants, judged in two zones; only the zone decides whether its
    // work falls on the same local day as the reconcile time.
    void todayIsTheLocalDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("raised");
        // The session ended on 1 June in both zones' eyes only for New York, where `now` is still
        // 1 June at 23:00; in Berlin `now` is already 2 June.
        QTest::newRow("New York") << QByteArray("America/New_York") << true;
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << false;
    }

    void todayIsTheLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, raised);
        // The row's zone is set inside the test so it applies while reconcile runs.
        ScopedTimeZone tz(zone.constData());

        // 03:00 UTC is 23:00 the previous evening in New York (UTC-4) and 05:00 in Berlin (UTC+2).
        const QDateTime at = utc("2025-06-02T03:00:00");
        RepoSnapshot snap = clean(kApi, at.addSecs(-60));
        snap.files.modified = 1;
        // The session ends at 05:00 UTC: 01:00 in New York on the same local day as at, but 07:00
        // in Berlin on the day before.
        const std::vector sessions{session(kApi, utc("2025-06-01T05:00:00"), 3600)};
        // One hour in New York meets the default work threshold; in Berlin the work belongs to
        // yesterday, and the row expects nothing, so the default threshold is above zero.
        const ReminderChanges changes = ReminderEngine::reconcile(
            at, onlyFlag(&ReminderPrefs::needsCommit), {repo(kApi, QStringLiteral("api"))}, {snap}, sessions, {});
        QCOMPARE(changes.emit.size(), std::size_t(raised ? 1 : 0));
    }

    // The cutoff is now minus the given number of local calendar days; a commit strictly before it
    // is stale, one exactly on it is not.
    void staleCutoffIsStrictAndCountsCalendarDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QDateTime>("lastCommitAt"); // invalid: none known
        QTest::addColumn<bool>("raised");

        const QByteArray berlin("Europe/Berlin");
        const QByteArray newYork("America/New_York");
        // Now is 12:00 Berlin, 10:00 UTC; three calendar days back is again 12:00 Berlin, 10:00
        // UTC, so a commit at that instant is not stale, while the next row one second earlier is.
        QTest::newRow("exactly at the cutoff") << berlin << now() << qint64(3) << utc("2025-06-08T10:00:00") << false;
        QTest::newRow("a second before the cutoff")
            << berlin << now() << qint64(3) << utc("2025-06-08T09:59:59") << true;
        QTest::newRow("no known commit") << berlin << now() << qint64(3) << QDateTime() << true;
        // Negative days put the cutoff at now, so a commit one second old is already stale.
        QTest::newRow("negative days cut at now") << berlin << now() << qint64(-2) << now().addSecs(-1) << true;
        // Spring forward on 30 March: two calendar days before 12:00 CEST is 12:00 CET, 11:00 UTC.
        QTest::newRow("Berlin spring forward, inside")
            << berlin << utc("2025-03-31T10:00:00") << qint64(2) << utc("2025-03-29T10:30:00") << true;
        // A commit at 11:00 UTC sits exactly on the calendar cutoff and is not stale; the row
        // before, at 10:30 UTC, is stale, though a plain 48-hour cutoff at 10:00 UTC would call it
        // fresh.
        QTest::newRow("Berlin spring forward, at cutoff")
            << berlin << utc("2025-03-31T10:00:00") << qint64(2) << utc("2025-03-29T11:00:00") << false;
        // Fall back on 26 October: two calendar days before 12:00 CET is 12:00 CEST, 10:00 UTC.
        QTest::newRow("Berlin fall back")
            << berlin << utc("2025-10-27T11:00:00") << qint64(2) << utc("2025-10-25T10:30:00") << false;
        // Spring forward on 9 March: 12:00 EDT back two calendar days is 12:00 EST, 17:00 UTC.
        QTest::newRow("New York spring forward, inside")
            << newYork << utc("2025-03-10T16:00:00") << qint64(2) << utc("2025-03-08T16:30:00") << true;
        // 17:00 UTC is the calendar cutoff here, so not stale; the row before, at 16:30 UTC, is
        // stale, though 48 hours back from 16:00 UTC would also land at 16:00 UTC.
        QTest::newRow("New York spring forward, at cutoff")
            << newYork << utc("2025-03-10T16:00:00") << qint64(2) << utc("2025-03-08T17:00:00") << false;
        // With the largest qint64 as days no cutoff can be computed on the calendar, so no commit
        // counts as older, even one at the Unix epoch.
        QTest::newRow("beyond the calendar nothing is earlier")
            << berlin << now() << std::numeric_limits<qint64>::max() << utc("1970-01-01T00:00:00") << false;
        // A missing last commit still counts as stale, whatever the days.
        QTest::newRow("beyond the calendar, no known commit")
            << berlin << now() << std::numeric_limits<qint64>::max() << QDateTime() << true;
    }

    void staleCutoffIsStrictAndCountsCalendarDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, at);
        QFETCH(qint64, days);
        QFETCH(QDateTime, lastCommitAt);
        QFETCH(bool, raised);
        ScopedTimeZone tz(zone.constData());

        // Only staleDirty is on, with staleDirtyAfterDays taken from the row.
        ReminderPrefs prefs = onlyFlag(&ReminderPrefs::staleDirty);
        prefs.staleDirtyAfterDays = days;
        RepoSnapshot snap = clean(kApi, lastCommitAt);
        // An invalid time from the table clears lastCommitAt.
        if (!lastCommitAt.isValid())
            snap.lastCommitAt.reset();
        // One untracked file makes the tree dirty so staleDirty can apply; no sessions are passed.
        snap.files.untracked = 1;

        const ReminderChanges changes =
            ReminderEngine::reconcile(at, prefs, {repo(kApi, QStringLiteral("api"))}, {snap}, {}, {});
        QCOMPARE(changes.emit.size(), std::size_t(raised ? 1 : 0));
    }

    // Each row keeps the api snapshot out of tracking: tracking disabled, api missing from
    // configs, or a scan error on the snapshot.
    void snapshotsOutsideTrackingRaiseNothingAndClear_data()
    {
        QTest::addColumn<std::vector<RepoConfig>>("configs");
        QTest::addColumn<std::optional<QString>>("error");

        const std::optional<QString> ok;
        QTest::newRow("tracking off") << std::vector{repo(kApi, QStringLiteral("api"), std::nullopt, false)} << ok;
        QTest::newRow("not configured") << std::vector{repo(QStringLiteral("/home/dev/web"), QStringLiteral("web"))}
                                        << ok;
        QTest::newRow("scan failed") << std::vector{repo(kApi, QStringLiteral("api"))}
                                     << std::optional<QString>(QStringLiteral("not a git repository"));
    }

    void snapshotsOutsideTrackingRaiseNothingAndClear()
    {
        QFETCH(std::vector<RepoConfig>, configs);
        QFETCH(std::optional<QString>, error);

        // A snapshot 30 days old, 2 ahead and 1 modified would raise push and stale reminders
        // under default prefs, so an empty emit shows the snapshot was skipped.
        RepoSnapshot snap = clean(kApi, now().addDays(-30));
        snap.ahead = 2;
        snap.files.modified = 1;
        snap.error = error;
        const ReminderEvent open = openReminder(ReminderKind::needsPush, kApi, now().addDays(-1));

        // The open needsPush for api is resolved, so a skipped snapshot clears its reminders
        // instead of keeping them.
        const ReminderChanges changes = ReminderEngine::reconcile(now(), ReminderPrefs{}, configs, {snap}, {}, {open});
        QVERIFY(changes.emit.empty());
        QCOMPARE(changes.resolve, ids({&open}));
    }

    void persistingConditionKeepsItsFirstReminder()
    {
        RepoSnapshot snap = clean(kApi, now());
        snap.ahead = 5; // was 1 when raised: the message is not refreshed
        const ReminderEvent open = openReminder(ReminderKind::needsPush, kApi, now().addDays(-1));

        // An open reminder of the same kind for the same repository counts as the same reminder:
        // nothing new is emitted and nothing is resolved.
        const ReminderChanges changes =
            ReminderEngine::reconcile(now(), ReminderPrefs{}, {repo(kApi, QStringLiteral("api"))}, {snap}, {}, {open});
        QVERIFY(changes.emit.empty());
        QVERIFY(changes.resolve.empty());
    }

    void clearedConditionIsResolvedAndReturnsAsANewReminder()
    {
        const std::vector configs{repo(kApi, QStringLiteral("api"))};
        RepoSnapshot snap = clean(kApi, now());
        ReminderEvent open = openReminder(ReminderKind::needsPush, kApi, now().addDays(-1));

        // Ahead is 0, so the open needsPush is resolved.
        const ReminderChanges cleared = ReminderEngine::reconcile(now(), ReminderPrefs{}, configs, {snap}, {}, {open});
        QVERIFY(cleared.emit.empty());
        QCOMPARE(cleared.resolve, ids({&open}));

        // Once resolvedAt is set the old reminder is no longer open, so the returning condition
        // emits a new reminder with its own id and the old one is not resolved again.
        open.resolvedAt = now();
        snap.ahead = 1;
        const ReminderChanges back = ReminderEngine::reconcile(now(), ReminderPrefs{}, configs, {snap}, {}, {open});
        QCOMPARE(back.emit.size(), std::size_t(1));
        QVERIFY(back.emit[0].id != open.id);
        QVERIFY(back.resolve.empty());
    }

    void resolvesOnlyLocalKinds()
    {
        // Every local condition holds, but every flag is off: all open local reminders clear, and
        // the other engine's kinds and the end-of-day review are left alone.
        RepoSnapshot snap = clean(kApi, now().addDays(-30));
        snap.ahead = 1;
        snap.behind = 1;
        snap.files.modified = 1;
        // onlyFlag followed by clearing needsPush leaves all four flags off.
        ReminderPrefs off = onlyFlag(&ReminderPrefs::needsPush);
        off.needsPush = false;

        // One open reminder per kind, in allCases order; endDayReview has no repository.
        std::vector<ReminderEvent> existing;
        for (ReminderKind kind : allCases<ReminderKind>())
            existing.push_back(
                openReminder(kind, kind == ReminderKind::endDayReview ? std::nullopt : std::optional<QString>(kApi),
                             now().addDays(-1)));
        const ReminderChanges changes =
            ReminderEngine::reconcile(now(), off, {repo(kApi, QStringLiteral("api"))}, {snap}, {}, existing);
        QVERIFY(changes.emit.empty());
        // Only the first four kinds are resolved; the later kinds, including endDayReview, stay
        // open.
        QCOMPARE(changes.resolve, ids({&existing[0], &existing[1], &existing[2], &existing[3]}));
    }

    void trackedRepositoryWithoutSnapshotHasItsRemindersResolved()
    {
        const ReminderEvent open = openReminder(ReminderKind::staleDirty, kApi, now().addDays(-2));
        // Api is tracked but has no snapshot at all, and its open staleDirty reminder is resolved.
        const ReminderChanges changes =
            ReminderEngine::reconcile(now(), ReminderPrefs{}, {repo(kApi, QStringLiteral("api"))}, {}, {}, {open});
        QVERIFY(changes.emit.empty());
        QCOMPARE(changes.resolve, ids({&open}));
    }

    void newRemindersAreOpenAndMatchedPerRepository()
    {
        const QString web = QStringLiteral("/home/dev/web");
        RepoSnapshot api = clean(kApi, now());
        api.ahead = 1;
        RepoSnapshot webSnap = clean(web, now());
        webSnap.ahead = 1;
        // Open for web only: api's condition is new, web's persists.
        const ReminderEvent openWeb = openReminder(ReminderKind::needsPush, web, now().addDays(-1));

        // Configs and snapshots come in different orders, so matching is by repoID; only api's
        // condition is new.
        const ReminderChanges changes = ReminderEngine::reconcile(
            now(), ReminderPrefs{}, {repo(web, QStringLiteral("web")), repo(kApi, QStringLiteral("api"))},
            {api, webSnap}, {}, {openWeb});
        QCOMPARE(changes.emit.size(), std::size_t(1));
        const ReminderEvent& r = changes.emit[0];
        QCOMPARE(r.repoID, std::optional<QString>(kApi));
        // A new reminder takes the now passed in as triggeredAt, stays open, and gets a fresh
        // non-null id.
        QCOMPARE(r.triggeredAt, now());
        QVERIFY(!r.resolvedAt);
        QVERIFY(!r.id.isNull());
        QVERIFY(r.id != openWeb.id);
        QVERIFY(changes.resolve.empty());
    }

    // Keys are the kind name, "#", then repoID, with "-" when there is none.
    void reminderKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::optional<QString>>("repoID");
        QTest::addColumn<QString>("key");
        QTest::newRow("repository") << int(ReminderKind::needsPush) << std::optional<QString>(QStringLiteral("api"))
                                    << QStringLiteral("needsPush#api");
        QTest::newRow("account") << int(ReminderKind::tokenIssue) << std::optional<QString>(QStringLiteral("A1"))
                                 << QStringLiteral("tokenIssue#A1");
        QTest::newRow("none") << int(ReminderKind::endDayReview) << std::optional<QString>()
                              << QStringLiteral("endDayReview#-");
    }

    void reminderKeys()
    {
        QFETCH(int, kind);
        QFETCH(std::optional<QString>, repoID);
        QFETCH(QString, key);
        // The kind travels through the table as int and is cast back here.
        QCOMPARE(reminderKey(openReminder(static_cast<ReminderKind>(kind), repoID, now())), key);
    }

    // The message is picked by count: one text for zero, singular for one, plural above.
    void endDayReview_data()
    {
        QTest::addColumn<qint64>("activeCount");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << qint64(0)
                              << QStringLiteral(
                                     "End of day: no active project today. Want to note anything in the journal?");
        QTest::newRow("one") << qint64(1)
                             << QStringLiteral(
                                    "End of day: you worked on 1 project. Review and note it in the journal.");
        QTest::newRow("three") << qint64(3)
                               << QStringLiteral(
                                      "End of day: you worked on 3 projects. Review and note it in the journal.");
    }

    void endDayReview()
    {
        QFETCH(qint64, activeCount);
        QFETCH(QString, message);
        // endDayReview builds one open reminder from now and the active count, with no repository,
        // so its key is endDayReview#-.
        const ReminderEvent r = ReminderEngine::endDayReview(now(), activeCount);
        QCOMPARE(r.kind, ReminderKind::endDayReview);
        QCOMPARE(r.message, message);
        QVERIFY(!r.repoID);
        QCOMPARE(r.triggeredAt, now());
        QVERIFY(!r.resolvedAt);
        QCOMPARE(reminderKey(r), QStringLiteral("endDayReview#-"));
    }
};

TARNWICK_TEST(ReminderEngineTest)
#include "ReminderEngineTest.moc"
