/*
 * Exercises Aggregator::statuses and Aggregator::dayActivity on hand-built snapshots, commits and
 * sessions. The helpers in the anonymous namespace build a clean snapshot that each row changes,
 * commit and session records keyed by ISO instants, and a list of raw status names to compare
 * against. Every test pins the process time zone with ScopedTimeZone before calling the
 * aggregator, because day membership and the stale cut-off follow the local calendar. Each
 * data-driven slot pairs a _data method that adds columns and rows with a body that fetches those
 * columns in the same order.
 */
#include "AggregatorTestKit.h"
#include "Report/Aggregator.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QTest>

#include <limits>

namespace {

using AggregatorTestKit::utc;

// Repository id used by default across these tests; records carrying another id check that the
// aggregator filters by repository.
const QString repo = QStringLiteral("/home/dev/app");

// A clean, synced snapshot with a remote and an attached head; rows change what they need.
RepoSnapshot cleanSnapshot()
{
    // Fields left unset keep RepoSnapshot's defaults, which the rows treat as no error, no dirty
    // files and nothing ahead or behind, so the shape "clean" is expected to be synced.
    RepoSnapshot s;
    s.repoID = repo;
    s.branch = QStringLiteral("main");
    s.remoteURL = QStringLiteral("git@example.com:dev/app.git");
    // An upstream is present so that dayActivity can report pushed when nothing is ahead;
    // pushedNeedsCommitsAndNothingAhead turns it off.
    s.hasUpstream = true;
    s.lastCommitSha = QStringLiteral("abc1234");
    // Four hours before the tests' usual now on the same day, so a day record built from this
    // snapshot is not stale unless a test overrides this field.
    s.lastCommitAt = utc("2025-06-15T08:00:00Z");
    return s;
}

// The ISO text doubles as the sha, so two commits at the same instant would share one; the branch
// defaults to main.
CommitRecord dayCommit(const QString& repoID, const char* iso, const QString& branch = QStringLiteral("main"))
{
    CommitRecord c;
    c.repoID = repoID;
    c.sha = QString::fromLatin1(iso); // unique enough for these records
    // The short sha is the first seven characters of the ISO text, for example "2025-06".
    c.shortSha = c.sha.left(7);
    c.message = QStringLiteral("work");
    c.committedAt = utc(iso);
    c.branch = branch;
    return c;
}

// The estimated seconds are independent of the start and end, so a test can give a zero-length
// session a measured duration or a long span zero seconds.
WorkSession daySession(const QString& repoID, const char* started, const char* ended, qint64 seconds)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = utc(started);
    s.endedAt = utc(ended);
    s.estimatedSeconds = seconds;
    return s;
}

// Maps each status through rawValue, keeping the order statuses returned, so QCOMPARE checks both
// the names and their order.
QStringList names(const RepoStatusList& list)
{
    QStringList out;
    for (RepoStatus s : list)
        out.append(rawValue(s));
    return out;
}

} // namespace

class AggregatorDayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives keywords for the snapshot's shape, whether work happened today, the stale
    // threshold in days, the last activity instant and the expected names in the order the rows
    // require: error alone, otherwise needsCommit, needsPush and behindRemote or synced, then
    // activeToday or inactive, then stale, noRemote and detachedHead.
    void statusesFollowFixedOrder_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("activeToday");
        QTest::addColumn<qint64>("staleDays");
        QTest::addColumn<std::optional<QDateTime>>("lastActivity");
        QTest::addColumn<QStringList>("expected");

        // Same instant as the body's now; the two must agree for the cut-off rows to land on their
        // boundaries.
        const QDateTime now = utc("2025-06-15T12:00:00Z");
        const std::optional<QDateTime> recent = now.addSecs(-60);
        const std::optional<QDateTime> none;
        // With a threshold of 3 the cut-off is now minus three days; activity exactly there is not
        // stale, and one second earlier is.
        const std::optional<QDateTime> atCutoff = now.addDays(-3);
        const std::optional<QDateTime> beforeCutoff = now.addDays(-3).addSecs(-1);
        // The largest qint64 is used to check that an unbounded day count still gives a cut-off
        // before any real date: the 1900 row expects no stale.
        const qint64 huge = std::numeric_limits<qint64>::max();

        // The shape is dirty and ahead, yet the only expected status is error.
        QTest::newRow("error wins over dirty files")
            << "error dirty ahead" << true << qint64(3) << none << QStringList{"error"};
        QTest::newRow("clean and idle") << "clean" << false << qint64(3) << recent << QStringList{"synced", "inactive"};
        QTest::newRow("ahead, no remote, worked today")
            << "ahead2 noremote" << true << qint64(3) << recent << QStringList{"needsPush", "activeToday", "noRemote"};
        QTest::newRow("everything at once")
            << "dirty ahead behind detached noremote" << false << qint64(3) << none
            << QStringList{"needsCommit", "needsPush", "behindRemote", "inactive", "stale", "noRemote", "detachedHead"};
        QTest::newRow("behind only") << "behind" << true << qint64(3) << recent
                                     << QStringList{"behindRemote", "activeToday"};
        QTest::newRow("synced and detached")
            << "detached" << false << qint64(3) << recent << QStringList{"synced", "inactive", "detachedHead"};
        // Being active today and being stale are independent: this row is active, yet stale
        // because no activity time is known, whatever the threshold.
        QTest::newRow("dirty, no activity known, any threshold")
            << "dirty" << true << huge << none << QStringList{"needsCommit", "activeToday", "stale"};
        QTest::newRow("dirty, activity at the cut-off")
            << "dirty" << false << qint64(3) << atCutoff << QStringList{"needsCommit", "inactive"};
        QTest::newRow("dirty, a second before the cut-off")
            << "dirty" << false << qint64(3) << beforeCutoff << QStringList{"needsCommit", "inactive", "stale"};
        // A negative threshold behaves like zero: the cut-off is now itself, so one second ago is
        // stale and now is not.
        QTest::newRow("negative threshold is now: a second ago")
            << "dirty" << false << qint64(-5) << std::optional(now.addSecs(-1))
            << QStringList{"needsCommit", "inactive", "stale"};
        QTest::newRow("negative threshold is now: at now")
            << "dirty" << false << qint64(-5) << std::optional(now) << QStringList{"needsCommit", "inactive"};
        QTest::newRow("absurd threshold reaches the distant past")
            << "dirty" << false << huge << std::optional(utc("1900-01-01T00:00:00Z"))
            << QStringList{"needsCommit", "inactive"};
        // A clean tree with unpushed commits is never stale, even with no known activity and a
        // zero threshold; every row that expects stale has the dirty keyword.
        QTest::newRow("clean never stale")
            << "ahead2" << false << qint64(0) << none << QStringList{"needsPush", "inactive"};
    }

    // Rebuilds the row's snapshot from the shape keywords and compares the status names against
    // the expected list.
    void statusesFollowFixedOrder()
    {
        QFETCH(QString, shape);
        QFETCH(bool, activeToday);
        QFETCH(qint64, staleDays);
        QFETCH(std::optional<QDateTime>, lastActivity);
        QFETCH(QStringList, expected);

        // UTC makes three calendar days exactly 72 hours, so the cut-off rows in this table are
        // plain offsets from now.
        ScopedTimeZone tz("UTC");
        RepoSnapshot s = cleanSnapshot();
        if (shape.contains(QLatin1String("error")))
            s.error = QStringLiteral("not a git repository");
        if (shape.contains(QLatin1String("dirty")))
            s.files.untracked = 1;
        // "ahead2" is checked first because every shape holding it also holds "ahead"; in the
        // other order such a shape would get 1 instead of 2.
        if (shape.contains(QLatin1String("ahead2")))
            s.ahead = 2;
        else if (shape.contains(QLatin1String("ahead")))
            s.ahead = 1;
        if (shape.contains(QLatin1String("behind")))
            s.behind = 4;
        if (shape.contains(QLatin1String("detached")))
            s.isDetachedHead = true;
        // Resetting the optional remote URL means no remote at all, which adds noRemote.
        if (shape.contains(QLatin1String("noremote")))
            s.remoteURL.reset();

        const QDateTime now = utc("2025-06-15T12:00:00Z");
        QCOMPARE(names(Aggregator::statuses(s, activeToday, staleDays, lastActivity, now)), expected);
    }

    // "Three days ago" is a calendar step in local time: across a daylight-saving change it is the
    // same wall-clock time, not 72 hours.
    void staleCutoffIsCalendarDaysInLocalTime_data()
    {
        // Each row holds a zone, a now, and the cut-off three local days earlier at the same
        // wall-clock time; for example, in Berlin 2025-03-31T10:00Z is 12:00 CEST, and 12:00 CET
        // on the 28th is 11:00Z, only 71 hours earlier.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("cutoff");

        QTest::newRow("Berlin, spring forward in between")
            << QByteArray("Europe/Berlin") << utc("2025-03-31T10:00:00Z") << utc("2025-03-28T11:00:00Z");
        // Here the cut-off is 73 hours back: 12:00 CET on the 27th is 11:00Z, while 12:00 CEST on
        // the 24th is 10:00Z.
        QTest::newRow("Berlin, fall back in between")
            << QByteArray("Europe/Berlin") << utc("2025-10-27T11:00:00Z") << utc("2025-10-24T10:00:00Z");
        QTest::newRow("New York, spring forward in between")
            << QByteArray("America/New_York") << utc("2025-03-10T16:00:00Z") << utc("2025-03-07T17:00:00Z");
        // In June nothing changes between the two dates, so the gap is the full 72 hours.
        QTest::newRow("New York, no change")
            << QByteArray("America/New_York") << utc("2025-06-15T16:00:00Z") << utc("2025-06-12T16:00:00Z");
    }

    void staleCutoffIsCalendarDaysInLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, cutoff);

        // The zone is set before any call so statuses reads local time in that zone for the whole
        // body.
        ScopedTimeZone tz(zone.constData());
        RepoSnapshot dirty = cleanSnapshot();
        // One modified file makes the tree dirty, the only case in which stale can appear at all.
        dirty.files.modified = 1;
        // Calls statuses with activeToday false and a threshold of 3, then reports whether stale
        // is among the results.
        auto isStale = [&](const QDateTime& last) {
            const RepoStatusList list = Aggregator::statuses(dirty, false, 3, last, now);
            return std::find(list.begin(), list.end(), RepoStatus::stale) != list.end();
        };
        // Activity at the cut-off is not stale and one second earlier is, so the boundary sits
        // exactly on the computed instant in every zone.
        QVERIFY(!isStale(cutoff));
        QVERIFY(isStale(cutoff.addSecs(-1)));
    }

    // Only this repository's records that fall on 2025-06-15 in local time (UTC here) count: the
    // commits at 09:00 and 23:59:59 count, while the 14th's last second, the 16th's first second
    // and the other repository's commit do not, which gives 2.
    void dayActivityCountsTheDaysRecords()
    {
        ScopedTimeZone tz("UTC");
        const QDateTime now = utc("2025-06-15T18:00:00Z");
        RepoSnapshot snap = cleanSnapshot();
        // The five file counts sum to 7, the expected filesTouched, and any nonzero count makes
        // the tree dirty, which gives needsCommit.
        snap.files = {1, 2, 3, 0, 1};
        snap.lastCommitAt = utc("2025-06-15T17:00:00Z");

        const std::vector<CommitRecord> commits{
            dayCommit(repo, "2025-06-15T09:00:00Z"),
            dayCommit(repo, "2025-06-15T23:59:59Z", QStringLiteral("feature")),
            dayCommit(repo, "2025-06-14T23:59:59Z"),
            dayCommit(repo, "2025-06-16T00:00:00Z"),
            dayCommit(QStringLiteral("/home/dev/other"), "2025-06-15T10:00:00Z"),
        };
        // Seconds are attributed by the session's end: 5400 + 1200 = 6600, the third ends on the
        // 16th and the last belongs to another repository.
        const std::vector<WorkSession> sessions{
            daySession(repo, "2025-06-14T23:00:00Z", "2025-06-15T00:30:00Z", 5400), // began yesterday: counts whole
            daySession(repo, "2025-06-15T10:00:00Z", "2025-06-15T10:20:00Z", 1200),
            daySession(repo, "2025-06-15T23:50:00Z", "2025-06-16T00:10:00Z", 1200), // ends tomorrow: not today
            daySession(QStringLiteral("/home/dev/other"), "2025-06-15T10:00:00Z", "2025-06-15T11:00:00Z", 3600),
        };

        const DayActivity day =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-15"), snap, commits, sessions, now);
        QCOMPARE(day.repoID, repo);
        QCOMPARE(day.dateKey, QStringLiteral("2025-06-15"));
        // The record's id joins the repository id and the date key with "@".
        QCOMPARE(day.id(), repo + QStringLiteral("@2025-06-15"));
        QCOMPARE(day.commitCount, 2);
        QCOMPARE(day.estimatedSeconds, 6600);
        QCOMPARE(day.filesTouched, 7);
        // Pushed requires a commit on the day, an upstream and nothing ahead, and the clean
        // snapshot supplies the last two.
        QVERIFY(day.pushed);
        // The feature commit and main, from both a commit and the snapshot, appear once each in
        // sorted order.
        QCOMPARE(day.branchesTouched, (QStringList{"feature", "main"}));
        // needsCommit comes from the dirty files, and the last commit at 17:00 the same day keeps
        // the record from being stale.
        QCOMPARE(day.statuses, (QStringList{"needsCommit", "activeToday"}));
    }

    // A session counts once it is measured, by the rule every screen counts work with.
    void dayWithOnlySessionIsActiveButNotPushed_data()
    {
        // The session starts and ends at the same instant, so only its estimated seconds decide
        // whether it counts as work.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("activity");
        QTest::newRow("measured") << qint64(60) << "activeToday";
        QTest::newRow("not yet measured") << qint64(0) << "inactive";
    }
    void dayWithOnlySessionIsActiveButNotPushed()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, activity);
        ScopedTimeZone tz("UTC");
        const QDateTime now = utc("2025-06-15T18:00:00Z");
        // The only commit is on the day before, so the 15th has no commits and is not pushed
        // although nothing is ahead.
        const std::vector<CommitRecord> commits{dayCommit(repo, "2025-06-14T12:00:00Z")};
        const std::vector<WorkSession> sessions{
            daySession(repo, "2025-06-15T10:00:00Z", "2025-06-15T10:00:00Z", seconds)};

        const DayActivity day =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-15"), cleanSnapshot(), commits, sessions, now);
        QCOMPARE(day.commitCount, 0);
        QCOMPARE(day.estimatedSeconds, seconds);
        QVERIFY(!day.pushed);
        QCOMPARE(day.statuses, (QStringList{"synced", activity}));
        // The snapshot's own branch is listed even when no commit falls on the day.
        QCOMPARE(day.branchesTouched, QStringList{"main"});

        // The 13th has neither the commit nor the session, so it is inactive; it is still synced
        // because the snapshot is clean.
        const DayActivity quiet =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-13"), cleanSnapshot(), commits, sessions, now);
        QCOMPARE(quiet.statuses, (QStringList{"synced", "inactive"}));
    }

    void pushedNeedsCommitsAndNothingAhead_data()
    {
        // The rows expect pushed only when the day has a commit, an upstream exists and ahead is
        // zero; changing any one of these from the first row makes it false.
        QTest::addColumn<bool>("commitToday");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<bool>("upstream");
        QTest::addColumn<bool>("pushed");

        QTest::newRow("committed and pushed") << true << qint64(0) << true << true;
        QTest::newRow("committed, one to push") << true << qint64(1) << true << false;
        QTest::newRow("no commit today") << false << qint64(0) << true << false;
        // Nothing ahead of nothing: a branch with no upstream has pushed nothing.
        QTest::newRow("committed, no upstream") << true << qint64(0) << false << false;
    }

    void pushedNeedsCommitsAndNothingAhead()
    {
        QFETCH(bool, commitToday);
        QFETCH(qint64, ahead);
        QFETCH(bool, upstream);
        QFETCH(bool, pushed);

        ScopedTimeZone tz("UTC");
        RepoSnapshot snap = cleanSnapshot();
        snap.ahead = ahead;
        snap.hasUpstream = upstream;
        // With no commit today the list stays empty and sessions are passed as {}, so only the
        // snapshot fields vary.
        std::vector<CommitRecord> commits;
        if (commitToday)
            commits.push_back(dayCommit(repo, "2025-06-15T09:00:00Z"));
        const DayActivity day =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-15"), snap, commits, {}, utc("2025-06-15T18:00:00Z"));
        QCOMPARE(day.pushed, pushed);
    }

    // Plain order: code points, case-sensitive, so upper case first and characters beyond the
    // Basic Multilingual Plane after U+FF21 (UTF-16 order would put them first).
    void branchesAreUniqueInCodePointOrder()
    {
        ScopedTimeZone tz("UTC");
        const QString emoji = QString::fromUtf8("fix-\xF0\x9F\x98\x80"); // U+1F600
        const QString fullwidth = QString::fromUtf8("fix-\xEF\xBC\xA1"); // U+FF21
        RepoSnapshot snap = cleanSnapshot();
        snap.branch = QStringLiteral("main");
        // Seven commits yield five branches: the emoji branch appears twice, main appears in both
        // a commit and the snapshot, and the commit with an empty branch is dropped.
        const std::vector<CommitRecord> commits{
            dayCommit(repo, "2025-06-15T09:00:00Z", emoji),
            dayCommit(repo, "2025-06-15T09:01:00Z", QStringLiteral("main")),
            dayCommit(repo, "2025-06-15T09:02:00Z", QString()),
            dayCommit(repo, "2025-06-15T09:03:00Z", fullwidth),
            dayCommit(repo, "2025-06-15T09:04:00Z", QStringLiteral("Zeta")),
            dayCommit(repo, "2025-06-15T09:05:00Z", emoji),
            dayCommit(repo, "2025-06-15T09:06:00Z", QStringLiteral("alpha")),
        };
        const DayActivity day =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-15"), snap, commits, {}, utc("2025-06-15T18:00:00Z"));
        // Both "fix-" branches sort before "main" because f precedes m; between them the fourth
        // characters decide, 0xFF21 before 0x1F600.
        QCOMPARE(day.branchesTouched, (QStringList{"Zeta", "alpha", fullwidth, emoji, "main"}));

        // None of the commits fall on the 14th and the snapshot now has an empty branch, so
        // nothing is listed: an empty branch name is never added.
        snap.branch.clear(); // detached: no branch of its own
        const DayActivity detached =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-14"), snap, commits, {}, utc("2025-06-15T18:00:00Z"));
        QVERIFY(detached.branchesTouched.isEmpty());
    }

    // The day's record always judges staleness by three days and the last commit.
    void dayStatusesUseThreeDaysAndLastCommit_data()
    {
        // Now is 18:00 on the 15th, so 12T18:00 is exactly the three-day cut-off and is not stale,
        // the 11th is stale, and a repository that never committed is stale.
        QTest::addColumn<std::optional<QDateTime>>("lastCommitAt");
        QTest::addColumn<bool>("stale");

        QTest::newRow("two days ago") << std::optional(utc("2025-06-13T18:00:00Z")) << false;
        QTest::newRow("exactly three days ago") << std::optional(utc("2025-06-12T18:00:00Z")) << false;
        QTest::newRow("four days ago") << std::optional(utc("2025-06-11T18:00:00Z")) << true;
        QTest::newRow("never committed") << std::optional<QDateTime>() << true;
    }

    void dayStatusesUseThreeDaysAndLastCommit()
    {
        QFETCH(std::optional<QDateTime>, lastCommitAt);
        QFETCH(bool, stale);

        ScopedTimeZone tz("UTC");
        RepoSnapshot snap = cleanSnapshot();
        // A modified file is needed because stale only appears on a dirty tree.
        snap.files.modified = 1;
        snap.lastCommitAt = lastCommitAt;
        // With no commits or sessions, only the snapshot's last commit feeds the stale rule,
        // against a threshold of three days that dayActivity fixes itself.
        const DayActivity day =
            Aggregator::dayActivity(repo, QStringLiteral("2025-06-15"), snap, {}, {}, utc("2025-06-15T18:00:00Z"));
        QCOMPARE(day.statuses.contains(QStringLiteral("stale")), stale);
    }

    // Day membership goes by the local calendar, including the 23- and 25-hour days.
    void dayMembershipFollowsLocalCalendar_data()
    {
        // Each valid row gives four instants around the day's local midnights, and only the middle
        // two are expected to count; in June Berlin is UTC+2, so the 15th runs from 14T22:00Z
        // through 15T21:59:59Z.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("dateKey");
        QTest::addColumn<QStringList>("instants");
        QTest::addColumn<qint64>("count");

        QTest::newRow("Berlin, evening UTC is the next day")
            << QByteArray("Europe/Berlin") << "2025-06-15"
            << QStringList{"2025-06-14T21:59:59Z", "2025-06-14T22:00:00Z", "2025-06-15T21:59:59Z",
                           "2025-06-15T22:00:00Z"}
            << qint64(2);
        // On 2025-03-30 Berlin starts at UTC+1 (29T23:00Z) and ends at UTC+2 (30T21:59:59Z): a
        // 23-hour day.
        QTest::newRow("Berlin, 23-hour day") << QByteArray("Europe/Berlin") << "2025-03-30"
                                             << QStringList{"2025-03-29T22:59:59Z", "2025-03-29T23:00:00Z",
                                                            "2025-03-30T21:59:59Z", "2025-03-30T22:00:00Z"}
                                             << qint64(2);
        // On 2025-11-02 New York starts on EDT at 04:00Z and ends on EST at 03T04:59:59Z: a
        // 25-hour day.
        QTest::newRow("New York, 25-hour day") << QByteArray("America/New_York") << "2025-11-02"
                                               << QStringList{"2025-11-02T03:59:59Z", "2025-11-02T04:00:00Z",
                                                              "2025-11-03T04:59:59Z", "2025-11-03T05:00:00Z"}
                                               << qint64(2);
        // A date key that is not exactly YYYY-MM-DD matches nothing, even though the instant lies
        // on that date.
        QTest::newRow("not a day key: one-digit month")
            << QByteArray("UTC") << "2025-6-15" << QStringList{"2025-06-15T12:00:00Z"} << qint64(0);
        QTest::newRow("not a day key: trailing text")
            << QByteArray("UTC") << "2025-06-15x" << QStringList{"2025-06-15T12:00:00Z"} << qint64(0);
    }

    void dayMembershipFollowsLocalCalendar()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, dateKey);
        QFETCH(QStringList, instants);
        QFETCH(qint64, count);

        ScopedTimeZone tz(zone.constData());
        std::vector<CommitRecord> commits;
        std::vector<WorkSession> sessions;
        // Each instant becomes one commit and one 100-second session; the byte array holds the
        // Latin-1 text while its constData is read.
        for (const QString& iso : instants) {
            const QByteArray text = iso.toLatin1();
            commits.push_back(dayCommit(repo, text.constData()));
            // Each session began a day earlier: only its end decides the day.
            WorkSession s = daySession(repo, text.constData(), text.constData(), 100);
            // Moving the start back a day leaves the end as the only thing that can place the
            // session, so estimatedSeconds is expected to be count × 100.
            s.startedAt = s.startedAt.addDays(-1);
            sessions.push_back(s);
        }
        const DayActivity day =
            Aggregator::dayActivity(repo, dateKey, cleanSnapshot(), commits, sessions, utc("2025-12-01T12:00:00Z"));
        QCOMPARE(day.commitCount, count);
        QCOMPARE(day.estimatedSeconds, count * 100);
    }
};

// The .moc include that follows supplies the meta-object code for the Q_OBJECT class defined in
// this source file, which QTest uses to find the private slots.
TARNWICK_TEST(AggregatorDayTest)
#include "AggregatorDayTest.moc"
