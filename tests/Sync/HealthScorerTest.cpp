#include "Sync/HealthScorer.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"

#include <QTest>


namespace {

using Status = SyncState::Status;

const QDateTime scoredAt = QDateTime(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);

std::optional<RepoSnapshot> scannedRepo(qint64 changedFiles = 0, std::optional<QString> error = std::nullopt)
{
    RepoSnapshot s;
    s.repoID = QStringLiteral("/r/a");
    s.files.modified = changedFiles;
    s.error = std::move(error);
    return s;
}

std::optional<SyncState> syncState(Status status, qint64 ahead = 0, qint64 behind = 0, bool mapped = true)
{
    SyncState s;
    s.id = QStringLiteral("/r/s");
    s.repoID = QStringLiteral("/r/s");
    s.status = status;
    s.localAhead = ahead;
    s.localBehind = behind;
    if (mapped)
        s.remoteRepoID = QStringLiteral("A1:me/a");
    return s;
}

std::optional<QDateTime> daysAgo(int days)
{
    return scoredAt.addDays(-days);
}

} // namespace

class HealthScorerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scoresWithReasons_data()
    {
        QTest::addColumn<std::optional<RepoSnapshot>>("snap");
        QTest::addColumn<std::optional<SyncState>>("sync");
        QTest::addColumn<std::optional<QDateTime>>("lastActivity");
        QTest::addColumn<qint64>("score");
        QTest::addColumn<QStringList>("positive");
        QTest::addColumn<QStringList>("negative");

        const std::optional<RepoSnapshot> noSnapshot;
        const std::optional<SyncState> noState;
        const std::optional<QDateTime> never;
        QTest::newRow("nothing known") << noSnapshot << noState << never << qint64(100) << QStringList{}
                                       << QStringList{};
        QTest::newRow("clean, synced, mapped, active yesterday")
            << scannedRepo() << syncState(Status::synced) << daysAgo(1) << qint64(100)
            << QStringList{"Synced with remote", "Active recently", "Mapped to GitHub"} << QStringList{};
        QTest::newRow("empty error text is no error")
            << scannedRepo(0, QString()) << noState << never << qint64(100) << QStringList{} << QStringList{};
        QTest::newRow("everything wrong at once")
            << scannedRepo(3, QStringLiteral("fatal: bad object")) << syncState(Status::localOnly, 0, 1) << daysAgo(20)
            << qint64(20) << QStringList{}
            << QStringList{"Scan error", "Uncommitted changes (3 files)", "Behind remote (1 behind)",
                           "Not on GitHub (local only)", "Inactive for 20 days"};
        QTest::newRow("diverged, active today")
            << scannedRepo() << syncState(Status::diverged, 2, 1) << daysAgo(0) << qint64(75)
            << QStringList{"Active recently", "Mapped to GitHub"}
            << QStringList{"Unpushed local commits (2 ahead)", "Behind remote (1 behind)"};
        QTest::newRow("needs pull, 4 behind")
            << scannedRepo() << syncState(Status::needsPull, 0, 4) << never << qint64(90)
            << QStringList{"Mapped to GitHub"} << QStringList{"Behind remote (4 behind)"};
        QTest::newRow("one file still says files")
            << scannedRepo(1) << syncState(Status::needsPush, 1, 0, false) << never << qint64(75) << QStringList{}
            << QStringList{"Uncommitted changes (1 files)", "Unpushed local commits (1 ahead)"};
        QTest::newRow("no upstream") << scannedRepo() << syncState(Status::noUpstream, 3) << never << qint64(90)
                                     << QStringList{"Mapped to GitHub"} << QStringList{"Branch has no upstream"};
        QTest::newRow("remote inaccessible")
            << scannedRepo() << syncState(Status::remoteInaccessible) << never << qint64(85)
            << QStringList{"Mapped to GitHub"} << QStringList{"Remote inaccessible"};
        QTest::newRow("remote only: only the behind count")
            << noSnapshot << syncState(Status::remoteOnly, 5, 2) << never << qint64(90)
            << QStringList{"Mapped to GitHub"} << QStringList{"Behind remote (2 behind)"};
        QTest::newRow("account missing changes nothing")
            << scannedRepo() << syncState(Status::accountMissing, 0, 0, false) << never << qint64(100) << QStringList{}
            << QStringList{};
        QTest::newRow("exactly 14 days") << noSnapshot << noState << daysAgo(14) << qint64(100)
                                         << QStringList{"Active recently"} << QStringList{};
        QTest::newRow("exactly 15 days") << noSnapshot << noState << daysAgo(15) << qint64(80) << QStringList{}
                                         << QStringList{"Inactive for 15 days"};
        QTest::newRow("activity in the future")
            << noSnapshot << noState << daysAgo(-3) << qint64(100) << QStringList{"Active recently"} << QStringList{};
    }
    void scoresWithReasons()
    {
        QFETCH(std::optional<RepoSnapshot>, snap);
        QFETCH(std::optional<SyncState>, sync);
        QFETCH(std::optional<QDateTime>, lastActivity);
        QFETCH(qint64, score);
        QFETCH(QStringList, positive);
        QFETCH(QStringList, negative);
        const ProjectHealthSnapshot h = HealthScorer::score(snap, sync, lastActivity, scoredAt);
        QCOMPARE(h.score, score);
        QCOMPARE(h.reasonsPositive, positive);
        QCOMPARE(h.reasonsNegative, negative);
        const QString repoID = snap ? snap->repoID : sync ? *sync->repoID : QString();
        QCOMPARE(h.repoID, repoID);
        QCOMPARE(h.id, repoID);
        QCOMPARE(h.capturedAt, scoredAt);
    }

    // Days are counted on the local calendar: a day has passed when the same wall-clock time comes
    // round again, however many hours a daylight-saving change put in between.
    void inactivityCountsCalendarDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("days");
        // Berlin springs forward on 30 March 2025 and falls back on 26 October 2025.
        QTest::newRow("Berlin, spring: 15 days in 359 hours") << QByteArray("Europe/Berlin") << "2025-03-29T12:00"
                                                              << "2025-04-13T12:00" << qint64(15);
        QTest::newRow("Berlin, spring: half an hour short") << QByteArray("Europe/Berlin") << "2025-03-29T12:30"
                                                            << "2025-04-13T12:00" << qint64(14);
        QTest::newRow("Berlin, autumn: over 15 days of hours, 14 on the clock")
            << QByteArray("Europe/Berlin") << "2025-10-12T12:00"
            << "2025-10-27T11:30" << qint64(14);
        // New York springs forward on 9 March 2025.
        QTest::newRow("New York, spring: 15 days in 359 hours") << QByteArray("America/New_York") << "2025-03-01T12:00"
                                                                << "2025-03-16T12:00" << qint64(15);
        QTest::newRow("New York, just before midnight to just after")
            << QByteArray("America/New_York") << "2025-03-01T23:59"
            << "2025-03-16T00:01" << qint64(14);
        QTest::newRow("New York, backwards") << QByteArray("America/New_York") << "2025-03-16T12:00"
                                             << "2025-03-01T12:30" << qint64(-14);
    }
    void inactivityCountsCalendarDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(qint64, days);
        const ScopedTimeZone tz(zone.constData());
        // Wall-clock times of the zone under test, read once it is in force.
        const QDateTime start = QDateTime::fromString(from, Qt::ISODate);
        const QDateTime end = QDateTime::fromString(to, Qt::ISODate);
        QVERIFY(start.isValid() && end.isValid());
        QCOMPARE(HealthScorer::wholeDaysBetween(start, end), days);
        const ProjectHealthSnapshot h = HealthScorer::score(std::nullopt, std::nullopt, start.toUTC(), end.toUTC());
        QCOMPARE(h.score, days >= 15 ? qint64(80) : qint64(100));
    }
};

TARNWICK_TEST(HealthScorerTest)
#include "HealthScorerTest.moc"
