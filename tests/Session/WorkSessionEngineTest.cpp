/*
 * Drives WorkSessionEngine through data-driven Qt tests: each case builds a previous and a current
 * RepoSnapshot, an optional stored session and an optional file-activity time, then calls update
 * and checks the sessions it hands back. The helpers in the anonymous namespace supply one
 * baseline snapshot, apply one named change to it, and build an open session whose seconds come
 * from roundedSeconds. The loop tests play the pipeline. They keep every returned session in a
 * hash by id, pass the open one back on the next scan, and feed update the limit that
 * watchedGapLimit computes from consecutive ScanMarks. The remaining tests pin the gap limit, the
 * rounding of seconds and elapsed time across daylight-saving changes.
 */
#include "Session/WorkSessionEngine.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QHash>
#include <QTest>

using Source = WorkSession::Source;
using Confidence = WorkSession::Confidence;

namespace {

// Idle time-out in seconds: the table rows treat 1'200'000 ms as exactly this limit, so quiet or
// activity of that length counts as reaching it.
constexpr double idle = 1200;

QDateTime at(const char* iso)
{
    // Dereferences the parse result unchecked; every caller passes a fixed literal.
    return *IsoDate::parse(iso);
}

// Fixed scan instant shared by most cases, so results are compared against exact times instead of
// the running clock.
const QDateTime now = at("2025-06-15T12:00:00Z");

RepoSnapshot baseSnapshot()
{
    // Baseline scan: a dirty tree (two modified, one untracked), one commit ahead and a known last
    // commit. changed() and most tests start from this, so only the field under test differs.
    RepoSnapshot s;
    s.repoID = QStringLiteral("/home/dev/app");
    s.branch = QStringLiteral("main");
    s.remoteURL = QStringLiteral("git@example.com:dev/app.git");
    s.files.modified = 2;
    s.files.untracked = 1;
    s.ahead = 1;
    s.lastCommitSha = QStringLiteral("aaaaaaa");
    s.lastCommitMessage = QStringLiteral("first");
    s.lastCommitAt = at("2025-06-15T09:00:00Z");
    return s;
}

// The snapshot after one named change, for the detection table.
RepoSnapshot changed(const QString& change)
{
    // Any name not matched below, such as the table's "none", returns the baseline unchanged.
    RepoSnapshot s = baseSnapshot();
    if (change == QLatin1String("sha"))
        s.lastCommitSha = QStringLiteral("bbbbbbb");
    else if (change == QLatin1String("sha gone"))
        s.lastCommitSha.reset();
    else if (change == QLatin1String("modified"))
        s.files.modified += 1;
    else if (change == QLatin1String("staged"))
        s.files.staged += 1;
    else if (change == QLatin1String("untracked"))
        s.files.untracked -= 1;
    else if (change == QLatin1String("deleted"))
        s.files.deleted += 1;
    else if (change == QLatin1String("renamed"))
        s.files.renamed += 1;
    else if (change == QLatin1String("branch"))
        s.branch = QStringLiteral("feature");
    else if (change == QLatin1String("branch and files")) {
        // Both a branch switch and a file-count change, so the table can check which of the two
        // decides confidence and source.
        s.branch = QStringLiteral("feature");
        s.files.staged = 3;
    } else if (change == QLatin1String("sha and files")) {
        // A new commit while a file count also drops: the commit has to win.
        s.lastCommitSha = QStringLiteral("bbbbbbb");
        s.files.modified = 0;
    } else if (change == QLatin1String("other fields")) {
        // Everything the detection must not look at.
        s.ahead = 5;
        s.behind = 2;
        s.hasUpstream = true;
        s.remoteURL.reset();
        s.commitsToday = 7;
        s.lastCommitMessage = QStringLiteral("reworded");
        s.lastCommitAt = at("2025-06-15T11:00:00Z");
        s.lastWorkingTreeChangeAt = at("2025-06-15T11:30:00Z");
        s.isDetachedHead = true;
        s.capturedAt = now;
    }
    return s;
}

// Builds a stored session that is still open, with estimatedSeconds derived from its own bounds.
// The id is whatever WorkSession starts with; tests only compare it with the ids the engine
// returns.
WorkSession openSession(Source source, Confidence confidence, const QDateTime& startedAt, const QDateTime& endedAt)
{
    WorkSession s;
    s.repoID = QStringLiteral("/home/dev/app");
    s.startedAt = startedAt;
    s.endedAt = endedAt;
    s.estimatedSeconds = WorkSessionEngine::roundedSeconds(startedAt, endedAt);
    s.source = source;
    s.confidence = confidence;
    s.isOpen = true;
    return s;
}

} // namespace

// Each private slot is one test; a slot with a _data twin runs once per row added there, and
// QFETCH reads that row's columns.
class WorkSessionEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which single change between two scans opens a session, and with what confidence and source.
    // A commit ranks above file counts and file counts above a branch switch; only the strongest
    // kind present decides.
    void changeBetweenScansOpensSession_data()
    {
        QTest::addColumn<bool>("hasPrevious");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<Confidence>("confidence");
        QTest::addColumn<Source>("source");

        // Without a previous snapshot there is nothing to compare, so even a changed tree opens
        // nothing when no file activity is given.
        QTest::newRow("first scan") << false << "modified" << false << Confidence::low << Source::localGit;
        QTest::newRow("nothing changed") << true << "none" << false << Confidence::low << Source::localGit;
        // Ahead/behind, upstream, remote, commit message and timestamps all move, yet none of them
        // counts as work.
        QTest::newRow("only ahead, remote, message, times")
            << true << "other fields" << false << Confidence::low << Source::localGit;
        QTest::newRow("new commit") << true << "sha" << true << Confidence::high << Source::localGit;
        // A hash present before and absent now counts as a change; absent on both sides does not
        // (see commitHashAbsentOnBothSidesIsNoChange).
        QTest::newRow("commit hash went away") << true << "sha gone" << true << Confidence::high << Source::localGit;
        QTest::newRow("commit beats file counts")
            << true << "sha and files" << true << Confidence::high << Source::localGit;
        // Each file-count field alone is enough. "untracked" goes down from 1 to 0 here, so a drop
        // counts as well as a rise.
        for (const char* count : {"modified", "staged", "untracked", "deleted", "renamed"})
            QTest::newRow(count) << true << count << true << Confidence::medium << Source::fileActivity;
        // A branch switch alone still opens a session, but only at low confidence and attributed
        // to file activity.
        QTest::newRow("branch only") << true << "branch" << true << Confidence::low << Source::fileActivity;
        QTest::newRow("file counts beat branch")
            << true << "branch and files" << true << Confidence::medium << Source::fileActivity;
    }

    void changeBetweenScansOpensSession()
    {
        QFETCH(bool, hasPrevious);
        QFETCH(QString, change);
        QFETCH(bool, opens);
        QFETCH(Confidence, confidence);
        QFETCH(Source, source);

        // A first-scan row passes an empty optional, so update sees no earlier snapshot.
        const std::optional<RepoSnapshot> previous =
            hasPrevious ? std::optional(baseSnapshot()) : std::optional<RepoSnapshot>();
        // No stored session and no file activity: any session can only come from comparing the
        // snapshots.
        const auto out = WorkSessionEngine::update(previous, changed(change), std::nullopt, now, idle, std::nullopt);
        if (!opens) {
            QVERIFY(out.empty());
            return;
        }
        QCOMPARE(out.size(), size_t(1));
        const WorkSession& s = out.front();
        QCOMPARE(s.repoID, QStringLiteral("/home/dev/app"));
        // A fresh session starts and ends at the scan that saw the change, so it measures zero
        // seconds until a later scan extends it.
        QCOMPARE(s.startedAt, now);
        QCOMPARE(s.endedAt, now);
        QCOMPARE(s.estimatedSeconds, 0);
        QVERIFY(s.isOpen);
        QVERIFY(!s.id.isNull());
        QCOMPARE(s.confidence, confidence);
        QCOMPARE(s.source, source);
    }

    void commitHashAbsentOnBothSidesIsNoChange()
    {
        RepoSnapshot before = baseSnapshot();
        before.lastCommitSha.reset();
        // The same snapshot on both sides with the hash cleared checks that two absent hashes
        // compare equal instead of counting as a lost commit.
        QVERIFY(WorkSessionEngine::update(before, before, std::nullopt, now, idle, std::nullopt).empty());
    }

    // Watcher activity stands in for a change when it lies within the idle time-out before now,
    // both ends inclusive. A timestamp after now does not count, and activity opens a session even
    // on the first scan.
    void recentFileActivityStandsInForChange_data()
    {
        QTest::addColumn<bool>("hasPrevious");
        QTest::addColumn<std::optional<qint64>>("msBeforeNow"); // absent: no file activity recorded
        QTest::addColumn<bool>("opens");

        QTest::newRow("none recorded") << true << std::optional<qint64>() << false;
        QTest::newRow("at now") << true << std::optional<qint64>(0) << true;
        // 1'200'000 ms is exactly the 1200 s time-out, the inclusive edge; the next row is one
        // millisecond past it.
        QTest::newRow("exactly the time-out before") << true << std::optional<qint64>(1'200'000) << true;
        QTest::newRow("a millisecond past the time-out") << true << std::optional<qint64>(1'200'001) << false;
        QTest::newRow("a second past the time-out") << true << std::optional<qint64>(1'201'000) << false;
        // A negative offset puts the activity a second after now.
        QTest::newRow("later than now") << true << std::optional<qint64>(-1000) << false;
        QTest::newRow("first scan with activity") << false << std::optional<qint64>(60'000) << true;
    }

    void recentFileActivityStandsInForChange()
    {
        QFETCH(bool, hasPrevious);
        QFETCH(std::optional<qint64>, msBeforeNow);
        QFETCH(bool, opens);

        const std::optional<RepoSnapshot> previous =
            hasPrevious ? std::optional(baseSnapshot()) : std::optional<RepoSnapshot>();
        std::optional<QDateTime> activity;
        if (msBeforeNow)
            activity = now.addMSecs(-*msBeforeNow);
        // The current snapshot equals the baseline, so any session here comes from the activity
        // time alone.
        const auto out = WorkSessionEngine::update(previous, baseSnapshot(), std::nullopt, now, idle, activity);
        QCOMPARE(out.size(), size_t(opens ? 1 : 0));
        if (opens) {
            // Activity-only sessions carry medium confidence and the fileActivity source, like a
            // file-count change.
            QCOMPARE(out.front().confidence, Confidence::medium);
            QCOMPARE(out.front().source, Source::fileActivity);
        }
    }

    // A folder that is gone (deleted, or renamed with the watcher still following it) is no work:
    // neither the figures kept from its last scan changing, nor file events, nor its return open or
    // extend a session; a session open when it went ends at its last activity.
    void missingFolderIsNoWork_data()
    {
        QTest::addColumn<QString>("gone");           // "now", "before" (back now) or "both"
        QTest::addColumn<bool>("open");              // a session was open
        QTest::addColumn<bool>("fileEvents");        // the watcher reported work a minute ago
        QTest::addColumn<qint64>("closedAtSeconds"); // -1: nothing stored
        QTest::newRow("went, nothing open, events") << "now" << false << true << qint64(-1);
        // The open session ran from 3000 s to 600 s before now. It closes at its own endedAt with
        // 2400 s, although 600 s of quiet is still under the idle time-out: the gone folder is
        // what closes it.
        QTest::newRow("went, session open, events") << "now" << true << true << qint64(2400);
        QTest::newRow("still gone, session open, events") << "both" << true << true << qint64(2400);
        QTest::newRow("still gone, nothing open, events") << "both" << false << true << qint64(-1);
        // The folder is back with a changed tree and no events, and that change against the gone
        // snapshot still opens nothing.
        QTest::newRow("back, nothing open, no events") << "before" << false << false << qint64(-1);
    }
    void missingFolderIsNoWork()
    {
        QFETCH(QString, gone);
        QFETCH(bool, open);
        QFETCH(bool, fileEvents);
        QFETCH(qint64, closedAtSeconds);
        RepoSnapshot missing = baseSnapshot();
        missing.files = {}; // what a folder that is gone keeps of its working tree
        // Marks this snapshot as a gone folder through RepoSnapshot::missingFolderError for its
        // repoID.
        missing.error = RepoSnapshot::missingFolderError(missing.repoID);
        // In the "now" row a normal scan is compared with a gone one, which differs in every file
        // count; the other rows start from the gone snapshot.
        const RepoSnapshot previous = gone == QLatin1String("now") ? baseSnapshot() : missing;
        const RepoSnapshot current = gone == QLatin1String("before") ? changed(QStringLiteral("modified")) : missing;
        std::optional<WorkSession> session;
        if (open)
            session = openSession(Source::fileActivity, Confidence::medium, now.addSecs(-3000), now.addSecs(-600));
        const std::optional<QDateTime> activity = fileEvents ? std::optional(now.addSecs(-60)) : std::nullopt;
        const auto out = WorkSessionEngine::update(previous, current, session, now, idle, activity);
        if (closedAtSeconds < 0) {
            QVERIFY(out.empty());
            return;
        }
        QCOMPARE(out.size(), size_t(1));
        QVERIFY(!out.front().isOpen);
        // Closing keeps the session's last activity as its end instead of moving the end to now.
        QCOMPARE(out.front().endedAt, session->endedAt);
        QCOMPARE(out.front().estimatedSeconds, closedAtSeconds);
    }

    // How one kind of change merges into an open session. Confidence becomes the higher of the
    // session's and the change's. The source stays when the change has the same source and becomes
    // mixed when it differs; mixed and manual sessions keep theirs.
    void activityExtendsOpenSession_data()
    {
        QTest::addColumn<Source>("sourceBefore");
        QTest::addColumn<Confidence>("confidenceBefore");
        QTest::addColumn<QString>("change");
        QTest::addColumn<Source>("sourceAfter");
        QTest::addColumn<Confidence>("confidenceAfter");

        QTest::newRow("commit on file session")
            << Source::fileActivity << Confidence::medium << "sha" << Source::mixed << Confidence::high;
        QTest::newRow("commit on git session")
            << Source::localGit << Confidence::medium << "sha" << Source::localGit << Confidence::high;
        QTest::newRow("files raise low") << Source::fileActivity << Confidence::low << "modified"
                                         << Source::fileActivity << Confidence::medium;
        QTest::newRow("files keep high") << Source::fileActivity << Confidence::high << "staged" << Source::fileActivity
                                         << Confidence::high;
        // A file change is a fileActivity signal, so on a localGit session the source turns mixed
        // while high confidence stays.
        QTest::newRow("files on git session")
            << Source::localGit << Confidence::high << "deleted" << Source::mixed << Confidence::high;
        QTest::newRow("branch keeps low")
            << Source::fileActivity << Confidence::low << "branch" << Source::fileActivity << Confidence::low;
        // A branch switch counts as file activity, so a localGit session becomes mixed; the
        // switch's low confidence does not lower medium.
        QTest::newRow("branch on git session")
            << Source::localGit << Confidence::medium << "branch" << Source::mixed << Confidence::medium;
        QTest::newRow("mixed stays mixed")
            << Source::mixed << Confidence::medium << "sha" << Source::mixed << Confidence::high;
        // Manual sessions keep their source whatever the change, but their confidence still rises.
        QTest::newRow("manual stays manual on commit")
            << Source::manual << Confidence::low << "sha" << Source::manual << Confidence::high;
        QTest::newRow("manual stays manual on files")
            << Source::manual << Confidence::high << "renamed" << Source::manual << Confidence::high;
    }

    void activityExtendsOpenSession()
    {
        QFETCH(Source, sourceBefore);
        QFETCH(Confidence, confidenceBefore);
        QFETCH(QString, change);
        QFETCH(Source, sourceAfter);
        QFETCH(Confidence, confidenceAfter);

        const WorkSession open = openSession(sourceBefore, confidenceBefore, now.addSecs(-3000), now.addSecs(-600));
        // The snapshots differ by the row's change and the session ended 600 s ago, inside the
        // idle time-out, so update extends it rather than opening a new one.
        const auto out = WorkSessionEngine::update(baseSnapshot(), changed(change), open, now, idle, std::nullopt);
        QCOMPARE(out.size(), size_t(1));
        const WorkSession& s = out.front();
        QCOMPARE(s.id, open.id);
        QCOMPARE(s.startedAt, open.startedAt);
        // Extending moves the end to now and measures from startedAt, 3000 s, keeping the id and
        // the start.
        QCOMPARE(s.endedAt, now);
        QCOMPARE(s.estimatedSeconds, 3000);
        QVERIFY(s.isOpen);
        QCOMPARE(s.source, sourceAfter);
        QCOMPARE(s.confidence, confidenceAfter);
    }

    // Work seen after a gap nobody watched (a suspend, a clock set forward, the application not
    // running) does not stretch the open session over the gap: it ends at its last activity and
    // the work starts a new one. A gap within the watched limit keeps it growing, however much
    // longer than the idle time-out it is.
    void openSessionAcrossAGapSinceTheLastScan_data()
    {
        QTest::addColumn<qint64>("sinceLastScan"); // seconds
        QTest::addColumn<double>("watchedGap");
        QTest::addColumn<bool>("extended");
        // Limits that watchedGapLimit gives a first scan, with no earlier mark, for a 10- or a
        // 30-minute loop; the clocks table below shows 3900 s for 30 minutes.
        const double tenMinuteLoop = WorkSessionEngine::watchedGapLimit(std::nullopt, {now, 0, 10});
        const double halfHourLoop = WorkSessionEngine::watchedGapLimit(std::nullopt, {now, 0, 30});
        QTest::newRow("scanned ten minutes ago") << qint64(600) << tenMinuteLoop << true;
        QTest::newRow("half an hour, a half-hour loop") << qint64(1800) << halfHourLoop << true;
        QTest::newRow("exactly the limit") << qint64(tenMinuteLoop) << tenMinuteLoop << true;
        QTest::newRow("just over the limit") << qint64(tenMinuteLoop) + 1 << tenMinuteLoop << false;
        // A limit of 0 makes even a 600 s gap too long, although the session's 900 s of quiet is
        // under the idle time-out: here the limit decides, not idle.
        QTest::newRow("the clocks drifted apart") << qint64(600) << 0.0 << false;
        QTest::newRow("suspended overnight") << qint64(10 * 3600) << halfHourLoop << false;
        QTest::newRow("clock a year ahead") << qint64(366 * 86400) << halfHourLoop << false;
        // An infinite limit extends the session across ten hours, far beyond the idle time-out,
        // because the scan still saw a change.
        QTest::newRow("no limit given") << qint64(10 * 3600) << std::numeric_limits<double>::infinity() << true;
    }

    void openSessionAcrossAGapSinceTheLastScan()
    {
        QFETCH(qint64, sinceLastScan);
        QFETCH(double, watchedGap);
        QFETCH(bool, extended);
        const QDateTime lastScan = now.addSecs(-sinceLastScan);
        const WorkSession open =
            openSession(Source::localGit, Confidence::high, lastScan.addSecs(-1800), lastScan.addSecs(-300));
        RepoSnapshot previous = baseSnapshot();
        // The previous scan is dated lastScan, so the row's seconds are the gap since it.
        previous.capturedAt = lastScan;

        const auto out =
            WorkSessionEngine::update(previous, changed("modified"), open, now, idle, std::nullopt, watchedGap);

        if (extended) {
            QCOMPARE(out.size(), size_t(1));
            QCOMPARE(out.front().id, open.id);
            QCOMPARE(out.front().endedAt, now);
            QVERIFY(out.front().isOpen);
            return;
        }
        // Past the limit, two sessions come back in order: the old one closed at its own end, then
        // a new one opened at now.
        QCOMPARE(out.size(), size_t(2));
        QCOMPARE(out[0].id, open.id);
        QVERIFY(!out[0].isOpen);
        QCOMPARE(out[0].endedAt, open.endedAt);
        QCOMPARE(out[0].estimatedSeconds, 1500);
        QVERIFY(out[1].id != open.id);
        QVERIFY(out[1].isOpen);
        QCOMPARE(out[1].startedAt, now);
        QCOMPARE(out[1].estimatedSeconds, 0);
    }

    // The limit tells a suspend or a clock step from the two clocks, and otherwise bounds the gap
    // by the scan loop's interval; the idle time-out has no say.
    void watchedGapLimitFromTheClocks_data()
    {
        QTest::addColumn<bool>("previousScan");
        QTest::addColumn<qint64>("wallSeconds");      // from the previous scan's start
        QTest::addColumn<qint64>("monotonicSeconds"); // likewise
        QTest::addColumn<qint64>("previousInterval");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<double>("limit");
        // Without an earlier mark the limit follows the interval alone: 900 s for a 5-minute loop,
        // 3900 s for a 30-minute one.
        QTest::newRow("first scan, 5 min") << false << qint64(0) << qint64(0) << qint64(0) << qint64(5) << 900.0;
        QTest::newRow("first scan, 30 min") << false << qint64(0) << qint64(0) << qint64(0) << qint64(30) << 3900.0;
        QTest::newRow("clocks agree") << true << qint64(1800) << qint64(1800) << qint64(30) << qint64(30) << 3900.0;
        // The wall clock ran 30 s more than the monotonic one, which is tolerated as drift; the
        // 2-minute suspend row shows that 120 s is not.
        QTest::newRow("NTP slew") << true << qint64(1830) << qint64(1800) << qint64(30) << qint64(30) << 3900.0;
        // The loop changed from 30 to 5 minutes, and the previous scan's 30-minute interval still
        // sets the 3900 s limit.
        QTest::newRow("loop slowed to 5 min")
            << true << qint64(1800) << qint64(1800) << qint64(30) << qint64(5) << 3900.0;
        // Wall and monotonic clocks disagree by far more than drift, so the limit is 0 and no gap
        // is bridged.
        QTest::newRow("suspended 2 h") << true << qint64(9000) << qint64(1800) << qint64(30) << qint64(30) << 0.0;
        QTest::newRow("suspended 2 min") << true << qint64(420) << qint64(300) << qint64(5) << qint64(5) << 0.0;
        QTest::newRow("clock set forward") << true << qint64(4200) << qint64(600) << qint64(10) << qint64(10) << 0.0;
        // A wall clock that ran backward also gives 0.
        QTest::newRow("clock set back") << true << qint64(-3000) << qint64(600) << qint64(10) << qint64(10) << 0.0;
    }

    void watchedGapLimitFromTheClocks()
    {
        QFETCH(bool, previousScan);
        QFETCH(qint64, wallSeconds);
        QFETCH(qint64, monotonicSeconds);
        QFETCH(qint64, previousInterval);
        QFETCH(qint64, interval);
        QFETCH(double, limit);
        // Monotonic readings are in milliseconds; each row's monotonicSeconds are added to this
        // start.
        const qint64 monotonicStart = 5'000'000;
        const std::optional<WorkSessionEngine::ScanMark> previous =
            previousScan ? std::optional(WorkSessionEngine::ScanMark{now, monotonicStart, previousInterval})
                         : std::nullopt;
        // The current mark is the previous one moved by the row's wall and monotonic seconds,
        // carrying the new interval.
        const WorkSessionEngine::ScanMark mark{now.addSecs(wallSeconds), monotonicStart + monotonicSeconds * 1000,
                                               interval};
        QCOMPARE(WorkSessionEngine::watchedGapLimit(previous, mark), limit);
    }

    // Four hours of steady commits, scanned at each interval the settings offer: one session from
    // the first scan that saw a change to the last. A suspend, a clock step or a long time without
    // the application splits it in two at the gap, which is not counted.
    void steadyWorkAtEveryOfferedInterval_data()
    {
        QTest::addColumn<qint64>("interval"); // minutes
        QTest::addColumn<QString>("midway");  // what happens between the middle scans
        QTest::addColumn<int>("sessions");
        QTest::addColumn<qint64>("seconds"); // all sessions together
        for (const qint64 interval : {5, 10, 15, 30}) {
            const QByteArray name = QByteArray::number(interval) + " min";
            const qint64 step = interval * 60;
            // Scans run from 08:00 to 12:00. The first has no previous snapshot, so the session
            // opens at the second and runs to the last: four hours less one step.
            QTest::newRow(name + ", steady") << interval << "nothing" << 1 << 4 * 3600 - step;
            // A restart forgets the last mark, but the gap is one step, within the first-scan
            // limit, so the session goes on.
            QTest::newRow(name + ", restarted at once") << interval << "restart" << 1 << 4 * 3600 - step;
            // A split loses one more step: the scan after the gap opens a new session at zero
            // seconds, so the interval ending there counts in neither session.
            QTest::newRow(name + ", suspended 2 h") << interval << "suspend" << 2 << 4 * 3600 - 2 * step;
            QTest::newRow(name + ", clock set forward 1 h") << interval << "forward" << 2 << 4 * 3600 - 2 * step;
            QTest::newRow(name + ", clock set back 1 h") << interval << "back" << 2 << 4 * 3600 - 2 * step;
            QTest::newRow(name + ", not running 3 h") << interval << "away" << 2 << 4 * 3600 - 2 * step;
        }
    }

    void steadyWorkAtEveryOfferedInterval()
    {
        QFETCH(qint64, interval);
        QFETCH(QString, midway);
        QFETCH(int, sessions);
        QFETCH(qint64, seconds);
        const qint64 stepMs = interval * 60 * 1000;
        // One scan per interval over four hours, both ends included: 49 scans at 5 minutes, 9 at
        // 30.
        const int scans = int(4 * 60 / interval) + 1;
        QDateTime wall = at("2025-06-15T08:00:00Z");
        qint64 monotonic = 1'000'000;
        std::optional<WorkSessionEngine::ScanMark> lastMark;
        std::optional<RepoSnapshot> previous;
        QHash<QUuid, WorkSession> stored;
        for (int i = 0; i < scans; ++i) {
            if (i > 0) {
                wall = wall.addMSecs(stepMs);
                monotonic += stepMs;
            }
            // The disturbance happens once, at the middle scan, after the regular step.
            if (i == scans / 2) {
                if (midway == QLatin1String("suspend"))
                    wall = wall.addSecs(2 * 3600); // the monotonic clock stood still
                else if (midway == QLatin1String("forward"))
                    wall = wall.addSecs(3600);
                else if (midway == QLatin1String("back"))
                    wall = wall.addSecs(-3600);
                if (midway == QLatin1String("restart") || midway == QLatin1String("away"))
                    lastMark.reset(); // a new process knows no earlier scan
                if (midway == QLatin1String("away")) {
                    // Both clocks advance three hours, so they agree, but the gap exceeds what a
                    // first scan allows.
                    wall = wall.addSecs(3 * 3600);
                    monotonic += 3 * 3600 * 1000;
                }
            }
            const WorkSessionEngine::ScanMark mark{wall, monotonic, interval};
            // The limit uses the previous scan's mark before this scan's mark replaces it.
            const double watchedGap = WorkSessionEngine::watchedGapLimit(lastMark, mark);
            lastMark = mark;
            RepoSnapshot current = baseSnapshot();
            current.lastCommitSha = QStringLiteral("c%1").arg(i); // a commit between every two scans
            current.capturedAt = wall;
            // The store is searched for its open session; returned sessions then overwrite stored
            // ones with the same id.
            std::optional<WorkSession> open;
            for (const WorkSession& s : std::as_const(stored))
                if (s.isOpen)
                    open = s;
            for (const WorkSession& s :
                 WorkSessionEngine::update(previous, current, open, wall, idle, std::nullopt, watchedGap))
                stored.insert(s.id, s);
            previous = current;
        }
        qint64 total = 0;
        for (const WorkSession& s : std::as_const(stored))
            total += s.estimatedSeconds;
        // Closed sessions stay in the hash, so its size counts every session the run produced.
        QCOMPARE(int(stored.size()), sessions);
        QCOMPARE(total, seconds);
    }

    // Scans every ten minutes while the clock is set back a day and later forward again: whatever
    // the engine hands back, no stored session ends before it starts or counts negative time.
    void clockStepsNeverEndASessionBeforeItStarts_data()
    {
        QTest::addColumn<QList<qint64>>("scanOffsets"); // seconds from `now`, in scan order
        const qint64 day = 86400;
        // Each row puts some scans a day, a minute or a year out of step with the one before;
        // every scan changes the tree, so each one is activity.
        QTest::newRow("set back a day") << QList<qint64>{0, 600, 1200, -day + 1800, -day + 2400, -day + 3000};
        QTest::newRow("set back a minute") << QList<qint64>{0, 600, 540, 1140, 1740};
        QTest::newRow("back and forward again") << QList<qint64>{0, 600, -day + 1200, -day + 1800, 2400, 3000, 3600};
        QTest::newRow("forward a year and back") << QList<qint64>{0, 600, 366 * day, 366 * day + 600, 1200, 1800};
    }

    void clockStepsNeverEndASessionBeforeItStarts()
    {
        QFETCH(QList<qint64>, scanOffsets);
        QHash<QUuid, WorkSession> stored;
        std::optional<RepoSnapshot> previous;
        for (qsizetype i = 0; i < scanOffsets.size(); ++i) {
            const QDateTime when = now.addSecs(scanOffsets[i]);
            // A dirty tree that changes at every scan: activity every time.
            RepoSnapshot current = baseSnapshot();
            // i + 10 matches neither the baseline's 2 nor the previous scan's count, so every
            // comparison sees a change.
            current.files.modified = int(i) + 10;
            current.capturedAt = when;
            std::optional<WorkSession> open;
            for (const WorkSession& s : std::as_const(stored))
                if (s.isOpen)
                    open = s;
            // Each scan gets the limit a ten-minute loop allows on a first scan, with no previous
            // mark, so the clock steps alone must not stretch a session or end it before it
            // starts.
            const double tenMinuteLoop = WorkSessionEngine::watchedGapLimit(std::nullopt, {when, 0, 10});
            for (const WorkSession& s :
                 WorkSessionEngine::update(previous, current, open, when, idle, std::nullopt, tenMinuteLoop))
                stored.insert(s.id, s);
            previous = current;
        }
        int openCount = 0;
        for (const WorkSession& s : std::as_const(stored)) {
            QVERIFY2(s.endedAt >= s.startedAt, qPrintable(s.startedAt.toString(Qt::ISODate) + QStringLiteral(" > ") +
                                                          s.endedAt.toString(Qt::ISODate)));
            // Besides the order of the bounds, the stored seconds must match the session's own
            // start and end.
            QCOMPARE(s.estimatedSeconds, WorkSessionEngine::roundedSeconds(s.startedAt, s.endedAt));
            // The scans are at most an hour of regular steps apart in total, so more than 3600 s
            // means a session absorbed a clock step.
            QVERIFY2(s.estimatedSeconds <= 3600, "a session took in time nobody watched");
            openCount += s.isOpen ? 1 : 0;
        }
        // Closing and reopening must leave exactly one open session, never two or none.
        QCOMPARE(openCount, 1);
    }

    void idleSessionClosesAtItsLastActivity_data()
    {
        // idleMs is how long before now the session's last activity lies.
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("closes");

        QTest::newRow("just under the time-out") << qint64(1'199'999) << false;
        // Reaching the time-out exactly closes the session; 1 ms less keeps it open.
        QTest::newRow("exactly the time-out") << qint64(1'200'000) << true;
        QTest::newRow("long idle") << qint64(9 * 3600 * 1000) << true;
        // A last activity a minute in the future, as after the clock went back, is not treated as
        // idle.
        QTest::newRow("clock went back") << qint64(-60'000) << false;
    }

    void idleSessionClosesAtItsLastActivity()
    {
        QFETCH(qint64, idleMs);
        QFETCH(bool, closes);

        const QDateTime endedAt = now.addMSecs(-idleMs);
        WorkSession open = openSession(Source::fileActivity, Confidence::medium, endedAt.addSecs(-1500), endedAt);
        open.estimatedSeconds = 1; // stale figure: closing recomputes it
        // The same snapshot twice and no file activity: the only possible outcome is an idle
        // close.
        const auto out = WorkSessionEngine::update(baseSnapshot(), baseSnapshot(), open, now, idle, std::nullopt);
        if (!closes) {
            QVERIFY(out.empty());
            return;
        }
        QCOMPARE(out.size(), size_t(1));
        const WorkSession& s = out.front();
        QCOMPARE(s.id, open.id);
        QVERIFY(!s.isOpen);
        QCOMPARE(s.endedAt, endedAt); // the idle tail is not counted
        // Recomputed as the 1500 s between start and end, replacing the stale 1.
        QCOMPARE(s.estimatedSeconds, 1500);
        QCOMPARE(s.source, Source::fileActivity);
        QCOMPARE(s.confidence, Confidence::medium);
    }

    void closedSessionIsNeverReopened()
    {
        // This session is closed and ended only 300 s ago, inside the idle time-out.
        WorkSession closed = openSession(Source::localGit, Confidence::high, now.addSecs(-900), now.addSecs(-300));
        closed.isOpen = false;

        const auto withActivity =
            WorkSessionEngine::update(baseSnapshot(), changed("sha"), closed, now, idle, std::nullopt);
        QCOMPARE(withActivity.size(), size_t(1));
        // A change after a closed session opens a new one at now instead of reviving the old one.
        QVERIFY(withActivity.front().id != closed.id);
        QCOMPARE(withActivity.front().startedAt, now);

        const auto quiet =
            WorkSessionEngine::update(baseSnapshot(), baseSnapshot(), closed, now.addSecs(3600), idle, std::nullopt);
        QVERIFY(quiet.empty());
    }

    void secondsRoundHalfAwayFromZeroAndNeverNegative_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("seconds");

        // Worked cases: 1500 ms rounds up to 2 s and 2499 ms down to 2 s; a negative duration,
        // from an end before the start, clamps to 0.
        QTest::newRow("zero") << qint64(0) << qint64(0);
        QTest::newRow("just under half") << qint64(499) << qint64(0);
        QTest::newRow("half") << qint64(500) << qint64(1);
        QTest::newRow("one and a half") << qint64(1500) << qint64(2);
        QTest::newRow("two and a bit") << qint64(2499) << qint64(2);
        QTest::newRow("negative half") << qint64(-500) << qint64(0);
        QTest::newRow("negative minutes") << qint64(-120'000) << qint64(0);
    }

    void secondsRoundHalfAwayFromZeroAndNeverNegative()
    {
        QFETCH(qint64, ms);
        QFETCH(qint64, seconds);

        QCOMPARE(WorkSessionEngine::roundedSeconds(now.addMSecs(-ms), now), seconds);
        if (ms < 0)
            return; // a session that would start after now is not extended (see the clock tests)
        // Through the engine: an extension measures from startedAt to now.
        const WorkSession open = openSession(Source::localGit, Confidence::high, now.addMSecs(-ms), now.addMSecs(-ms));
        const auto out = WorkSessionEngine::update(baseSnapshot(), changed("sha"), open, now, idle, std::nullopt);
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out.front().estimatedSeconds, seconds);
    }

    // The pipeline's view: each scan stores what the engine returns and passes it back next time.
    void sessionLifecycleOverSuccessiveScans()
    {
        // s0 to s1 is a file change; s1 to s2 is a commit, since s2 keeps the baseline's counts;
        // s2 back to s0 changes the hash again.
        const RepoSnapshot s0 = baseSnapshot();
        const RepoSnapshot s1 = changed("modified");
        const RepoSnapshot s2 = changed("sha");
        const QDateTime t0 = at("2025-06-15T09:00:00Z");

        auto step = [](const RepoSnapshot& prev, const RepoSnapshot& cur, std::optional<WorkSession>& stored,
                       const QDateTime& when) {
            const auto out = WorkSessionEngine::update(prev, cur, stored, when, idle, std::nullopt);
            if (!out.empty())
                stored = out.front();
            return out.size();
        };

        std::optional<WorkSession> stored;
        QCOMPARE(step(s0, s1, stored, t0), size_t(1)); // files changed: opens
        const QUuid first = stored->id;
        QCOMPARE(step(s1, s2, stored, t0.addSecs(300)), size_t(1));  // commit: extends
        // 300 s since the last extension, under the 1200 s time-out.
        QCOMPARE(step(s2, s2, stored, t0.addSecs(600)), size_t(0));  // quiet, not yet idle
        QCOMPARE(step(s2, s2, stored, t0.addSecs(1500)), size_t(1)); // idle 1200 s: closes
        QVERIFY(!stored->isOpen);
        // It ends at t0+300, where the commit extended it, so 300 s. Opened by files and extended
        // by a commit, it is mixed and high.
        QCOMPARE(stored->estimatedSeconds, 300);
        QCOMPARE(stored->source, Source::mixed);
        QCOMPARE(stored->confidence, Confidence::high);

        std::optional<WorkSession> open; // the store has no open session any more
        // s2 to s0 restores the baseline's hash, a commit change, so a new session opens at
        // t0+4000.
        QCOMPARE(step(s2, s0, open, t0.addSecs(4000)), size_t(1));
        QVERIFY(open->id != first);
        QCOMPARE(open->estimatedSeconds, 0);

        // Opened and closed without further activity: nothing was measured.
        QCOMPARE(step(s0, s0, open, t0.addSecs(5200)), size_t(1));
        QVERIFY(!open->isOpen);
        QCOMPARE(open->estimatedSeconds, 0);
    }

    // Elapsed time, not the wall-clock difference: the clocks jump an hour inside these sessions
    // (1 h 20 min on the wall clock is 20 min elapsed in Berlin in spring and 2 h 20 min elapsed
    // in New York in autumn).
    void secondsAreElapsedTimeAcrossDaylightSavingChange_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("localStart");
        QTest::addColumn<QDateTime>("localNow");
        QTest::addColumn<qint64>("seconds");

        QTest::newRow("Berlin spring forward")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2025, 3, 30), QTime(1, 50))
            << QDateTime(QDate(2025, 3, 30), QTime(3, 10)) << qint64(1200);
        QTest::newRow("New York fall back")
            << QByteArray("America/New_York") << QDateTime(QDate(2025, 11, 2), QTime(0, 50))
            << QDateTime(QDate(2025, 11, 2), QTime(2, 10)) << qint64(8400);
    }

    void secondsAreElapsedTimeAcrossDaylightSavingChange()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, localStart);
        QFETCH(QDateTime, localNow);
        QFETCH(qint64, seconds);

        // Sets the time zone for this scope, so the local QDateTimes below resolve in the row's
        // zone.
        ScopedTimeZone tz(zone.constData());
        // Rebuilt inside the zone: the table's local times were made under the default one.
        const QDateTime start(localStart.date(), localStart.time());
        const QDateTime later(localNow.date(), localNow.time());
        // The session starts and ends at the local start, so extending it measures from there to
        // later.
        const WorkSession open = openSession(Source::localGit, Confidence::high, start, start);
        // Scanned all along, the last time ten minutes ago.
        RepoSnapshot previous = baseSnapshot();
        previous.capturedAt = later.addSecs(-600);
        const auto out = WorkSessionEngine::update(previous, changed("sha"), open, later, idle, std::nullopt);
        QCOMPARE(out.size(), size_t(1));
        // estimatedSeconds must equal the elapsed seconds between the two instants, 1200 and 8400
        // here, not the 4800 s by which their local clock times differ.
        QCOMPARE(out.front().estimatedSeconds, seconds);
    }
};

TARNWICK_TEST(WorkSessionEngineTest)
#include "WorkSessionEngineTest.moc"
