/*
 * Tests LoopSchedule's three pure functions: reading the review time from text, counting seconds
 * to the next review in the current time zone, and clamping the scan interval. The data tables
 * list the parsing fallbacks, the daylight-saving edge cases in two zones, and the clamp limits at
 * the extremes of qint64.
 */
#include "Env/LoopSchedule.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"

#include <QTest>

#include <limits>

namespace {

// Accepts ISO text with or without milliseconds and returns it in UTC, so every row's instant is
// zone independent.
QDateTime instant(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

class LoopScheduleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The text is split on colons and empty pieces are dropped, so "18::45" and ":6:15" read as
    // two pieces. The first piece is the hour and the second the minute, and any further pieces
    // are ignored. Each piece that is not an integer keeps its own default (21 or 30), so "abc:15"
    // gives 21:15. A single piece such as "2130" keeps both defaults. Signs are accepted, range is
    // not checked, and a leading blank or an overflowing number counts as no integer.
    void reviewTimeIsReadPieceByPiece_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("hour");
        QTest::addColumn<qint64>("minute");

        QTest::newRow("default") << "21:30" << qint64(21) << qint64(30);
        QTest::newRow("single-digit hour") << "7:05" << qint64(7) << qint64(5);
        QTest::newRow("three pieces") << "21:30:15" << qint64(21) << qint64(30);
        QTest::newRow("one piece") << "2130" << qint64(21) << qint64(30);
        QTest::newRow("bad hour keeps its default alone") << "abc:15" << qint64(21) << qint64(15);
        QTest::newRow("bad minute keeps its default alone") << "18:xx" << qint64(18) << qint64(30);
        QTest::newRow("empty piece dropped") << "18::45" << qint64(18) << qint64(45);
        QTest::newRow("leading colon") << ":6:15" << qint64(6) << qint64(15);
        QTest::newRow("empty") << "" << qint64(21) << qint64(30);
        QTest::newRow("blank is no integer") << " 8:15" << qint64(21) << qint64(15);
        QTest::newRow("signs read") << "+8:-5" << qint64(8) << qint64(-5);
        QTest::newRow("out of range passed on") << "25:75" << qint64(25) << qint64(75);
        QTest::newRow("overflow is no integer") << "99999999999999999999:10" << qint64(21) << qint64(10);
    }
    void reviewTimeIsReadPieceByPiece()
    {
        QFETCH(QString, text);
        QFETCH(qint64, hour);
        QFETCH(qint64, minute);
        const auto time = LoopSchedule::parseReviewTime(text);
        QCOMPARE(time.hour, hour);
        QCOMPARE(time.minute, minute);
    }

    // Instants in UTC; the expected wait follows the zone's wall clock, daylight-saving changes included.
    void waitUntilNextReview_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("reviewTime");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("seconds");

        QTest::newRow("half a minute before")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-06-10T19:29:30Z") << 30.0;
        QTest::newRow("half a second late waits for tomorrow")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-06-10T19:30:00.500Z") << 86399.5;
        QTest::newRow("exactly at the time waits for tomorrow")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-06-10T19:30:00Z") << 86400.0;
        QTest::newRow("never below a second")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-06-10T19:29:59.800Z") << 1.0;
        QTest::newRow("unreadable time falls back to 21:30")
            << QByteArray("Europe/Berlin") << "soon" << instant("2025-06-10T18:30:00Z") << 3600.0;
        QTest::newRow("hour no clock shows waits a day")
            << QByteArray("Europe/Berlin") << "24:00" << instant("2025-06-10T18:30:00Z") << 86400.0;
        QTest::newRow("minute no clock shows waits a day")
            << QByteArray("Europe/Berlin") << "10:60" << instant("2025-06-10T18:30:00Z") << 86400.0;
        QTest::newRow("negative hour waits a day")
            << QByteArray("Europe/Berlin") << "-1:00" << instant("2025-06-10T18:30:00Z") << 86400.0;
        // Berlin, 30 March 2025: 02:00 CET becomes 03:00 CEST (01:00 UTC).
        QTest::newRow("Berlin: night before spring forward, 23 hours")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-03-29T20:30:00Z") << 23.0 * 3600;
        // 02:30 does not exist on 30 March. Now is 00:00 CET, and the wait ends at 03:00 CEST
        // (01:00 UTC), two hours later.
        QTest::newRow("Berlin: time in the gap gives the end of the gap")
            << QByteArray("Europe/Berlin") << "02:30" << instant("2025-03-29T23:00:00Z") << 7200.0;
        // From 03:00 CEST on 30 March, the next 02:30 CEST is 00:30 UTC on 31 March, 23.5 hours
        // away.
        QTest::newRow("Berlin: the day after the gap is whole again")
            << QByteArray("Europe/Berlin") << "02:30" << instant("2025-03-30T01:00:00Z") << 23.5 * 3600;
        // Berlin, 26 October 2025: 03:00 CEST becomes 02:00 CET (01:00 UTC); 02:30 occurs twice.
        QTest::newRow("Berlin: repeated time takes the first occurrence")
            << QByteArray("Europe/Berlin") << "02:30" << instant("2025-10-26T00:00:00Z") << 1800.0;
        // 00:45 UTC is 02:45 CEST. The second 02:30 (CET, 01:30 UTC) is not used, so the next
        // review is 01:30 UTC on the 27th: 24 h 45 min.
        QTest::newRow("Berlin: between the occurrences waits for tomorrow")
            << QByteArray("Europe/Berlin") << "02:30" << instant("2025-10-26T00:45:00Z") << 86400.0 + 2700.0;
        QTest::newRow("Berlin: night before fall back, 25 hours")
            << QByteArray("Europe/Berlin") << "21:30" << instant("2025-10-25T19:30:00Z") << 25.0 * 3600;
        // New York, 9 March 2025: 02:00 EST becomes 03:00 EDT (07:00 UTC).
        QTest::newRow("New York: time in the gap gives the end of the gap")
            << QByteArray("America/New_York") << "02:15" << instant("2025-03-09T06:00:00Z") << 3600.0;
        // 02:30 UTC is 21:30 EST on 8 March, exactly the review time. The next review is 21:30 EDT
        // on the 9th, 23 hours away.
        QTest::newRow("New York: evening across spring forward")
            << QByteArray("America/New_York") << "21:30" << instant("2025-03-09T02:30:00Z") << 23.0 * 3600;
        // New York, 2 November 2025: 02:00 EDT becomes 01:00 EST (06:00 UTC); 01:30 occurs twice.
        QTest::newRow("New York: repeated time takes the first occurrence")
            << QByteArray("America/New_York") << "01:30" << instant("2025-11-02T05:00:00Z") << 1800.0;
        // 06:15 UTC is 01:15 EST. The second 01:30 is only 15 minutes ahead but is skipped, so the
        // wait runs to 01:30 EST on 3 November.
        QTest::newRow("New York: during the second occurrence waits for tomorrow")
            << QByteArray("America/New_York") << "01:30" << instant("2025-11-02T06:15:00Z") << 86400.0 + 900.0;
    }
    void waitUntilNextReview()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, reviewTime);
        QFETCH(QDateTime, now);
        QFETCH(double, seconds);
        // The zone applies for this scope, so the function's local wall clock follows the row's
        // zone.
        const ScopedTimeZone scope(zone.constData());
        QCOMPARE(LoopSchedule::secondsUntilNextReview(reviewTime, now), seconds);
    }

    // The interval is clamped to between 1 minute and 10080 minutes (one week). Even the qint64
    // extremes land on a limit rather than overflowing.
    void scanIntervalIsBetweenAMinuteAndAWeek_data()
    {
        QTest::addColumn<qint64>("configured");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("negative") << qint64(-5) << qint64(1);
        QTest::newRow("zero") << qint64(0) << qint64(1);
        QTest::newRow("ten") << qint64(10) << qint64(10);
        QTest::newRow("a week") << qint64(10080) << qint64(10080);
        QTest::newRow("a week and a minute") << qint64(10081) << qint64(10080);
        QTest::newRow("largest number") << std::numeric_limits<qint64>::max() << qint64(10080);
        QTest::newRow("smallest number") << std::numeric_limits<qint64>::min() << qint64(1);
    }
    void scanIntervalIsBetweenAMinuteAndAWeek()
    {
        QFETCH(qint64, configured);
        QFETCH(qint64, minutes);
        QCOMPARE(LoopSchedule::scanIntervalMinutes(configured), minutes);
    }
};

TARNWICK_TEST(LoopScheduleTest)
#include "LoopScheduleTest.moc"
