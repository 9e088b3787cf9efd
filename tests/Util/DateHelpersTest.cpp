/*
 * Tests the date and error helpers through Qt Test slots: DateHelpers' day and week keys, week
 * starts and weekday names, TarnwickError's descriptions, and IsoDate's parsing and formatting.
 * Each *_data slot fills a table, and its namesake runs once per row with QFETCH.
 * Time-zone-dependent cases run inside ScopedTimeZone objects, so the zone applies only within
 * their scope. Week cases also set a process-wide rule override, which cleanup clears after every
 * test function so that no later test inherits it.
 */
#include "Util/DateHelpers.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/TarnwickError.h"

#include <QTest>

#include <ctime>

namespace {


// Builds a local noon, so an ordinary time-zone offset cannot move the instant onto a neighbouring
// date.
QDateTime localNoon(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); }

} // namespace

class DateHelpersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without this reset, the override set by the week-key test would stay in force for every
    // later row and test.
    void cleanup() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    void dayKeyFollowsLocalMidnight()
    {
        // Berlin is one hour ahead of UTC in winter, so this instant is 00:05 on 1 January there.
        ScopedTimeZone zone("Europe/Berlin");
        // 23:05 UTC on 31 December is already 1 January in Berlin.
        const QDateTime justAfterMidnight = *IsoDate::parse("2025-12-31T23:05:00Z");
        QCOMPARE(DateHelpers::dateKey(justAfterMidnight), QStringLiteral("2026-01-01"));
        // The same instant is 18:05 on 31 December in New York, five hours behind UTC. The key
        // must follow the zone in force, not UTC.
        ScopedTimeZone ny("America/New_York");
        QCOMPARE(DateHelpers::dateKey(justAfterMidnight), QStringLiteral("2025-12-31"));
        // Keys compare as plain strings in date order.
        QVERIFY(DateHelpers::dateKey(QDate(2025, 12, 31)) < DateHelpers::dateKey(QDate(2026, 1, 1)));
        // The year is zero-padded to four digits, which keeps string order equal to date order for
        // years under 1000.
        QCOMPARE(DateHelpers::dateKey(QDate(987, 3, 4)), QStringLiteral("0987-03-04"));
    }

    // One week, one key: the year is the week-numbering year, so the days of a week that crosses
    // the new year share the key, and no key is used by two weeks.
    void weekKeyUsesTheWeekNumberingYearAndLocaleWeeks_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("iso");
        QTest::addColumn<QString>("key");
        // 1 January 2026 is a Thursday, so the ISO week from Monday 29 December to Sunday 4
        // January is week 1 of 2026.
        QTest::newRow("29 Dec 2025, ISO") << QDate(2025, 12, 29) << true << "2026-W01";
        QTest::newRow("30 Dec 2025, ISO") << QDate(2025, 12, 30) << true << "2026-W01";
        QTest::newRow("4 Jan 2026 (Sunday), ISO") << QDate(2026, 1, 4) << true << "2026-W01";
        QTest::newRow("28 Dec 2025 (Sunday), ISO") << QDate(2025, 12, 28) << true << "2025-W52";
        QTest::newRow("6 Jan 2025, ISO") << QDate(2025, 1, 6) << true << "2025-W02";
        // Under the US rule, weeks start on Sunday and the week holding 1 January is week 1. That
        // week runs from 28 December to 3 January.
        QTest::newRow("30 Dec 2025, US") << QDate(2025, 12, 30) << false << "2026-W01";
        QTest::newRow("27 Dec 2025 (Saturday), US") << QDate(2025, 12, 27) << false << "2025-W52";
        QTest::newRow("15 Jun 2026, ISO") << QDate(2026, 6, 15) << true << "2026-W25";
        QTest::newRow("15 Jun 2026, US") << QDate(2026, 6, 15) << false << "2026-W25";
        // 1 January 2027 is a Friday. Under ISO, its week's Thursday is 31 December 2026, which
        // gives 2026-W53. The US rule gives 2027-W01, and Sunday 3 January starts W02.
        QTest::newRow("1 Jan 2027, ISO") << QDate(2027, 1, 1) << true << "2026-W53";
        QTest::newRow("1 Jan 2027, US") << QDate(2027, 1, 1) << false << "2027-W01";
        QTest::newRow("3 Jan 2027 (Sunday), ISO") << QDate(2027, 1, 3) << true << "2026-W53";
        QTest::newRow("3 Jan 2027 (Sunday), US") << QDate(2027, 1, 3) << false << "2027-W02";
        QTest::newRow("4 Jan 2027, ISO") << QDate(2027, 1, 4) << true << "2027-W01";
        QTest::newRow("31 Dec 2024, ISO") << QDate(2024, 12, 31) << true << "2025-W01";
        QTest::newRow("28 Dec 2026, ISO") << QDate(2026, 12, 28) << true << "2026-W53";
        QTest::newRow("1 Jan 2021, ISO") << QDate(2021, 1, 1) << true << "2020-W53";
    }

    void weekKeyUsesTheWeekNumberingYearAndLocaleWeeks()
    {
        QFETCH(QDate, day);
        QFETCH(bool, iso);
        QFETCH(QString, key);
        const WeekRule rule = iso ? WeekRule::iso() : WeekRule::unitedStates();
        // With an explicit rule, the helper must produce the row's key.
        QCOMPARE(DateHelpers::weekKey(QDateTime(day, QTime(12, 0)), rule), key);
        DateHelpers::setWeekRuleOverride(rule);
        // The call without a rule must pick up the override and give the same key.
        QCOMPARE(DateHelpers::weekKey(QDateTime(day, QTime(12, 0))), key);
    }

    void weekStartsOnTheRulesFirstWeekday()
    {
        // 16 December 2026 is a Wednesday. ISO goes back to Monday the 14th, and the US rule goes
        // back to Sunday the 13th.
        const QDate wednesday(2026, 12, 16);
        QCOMPARE(DateHelpers::startOfWeek(wednesday, WeekRule::iso()), QDate(2026, 12, 14));
        QCOMPARE(DateHelpers::startOfWeek(wednesday, WeekRule::unitedStates()), QDate(2026, 12, 13));
        // A day that already falls on the rule's first weekday is its own week start.
        QCOMPARE(DateHelpers::startOfWeek(QDate(2026, 12, 13), WeekRule::unitedStates()), QDate(2026, 12, 13));
    }

    void weekdayIsShortName()
    {
        // The test runs in the C locale, whose language is English.
        QCOMPARE(DateHelpers::weekday(localNoon(2026, 6, 15)), QStringLiteral("Mon"));
    }

    void errorDescriptions_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("description");
        QTest::newRow("http with text") << 0 << "GitHub forbidden (HTTP 403)";
        // An HTTP error with empty text still gets the status suffix, so its description begins
        // with a space.
        QTest::newRow("http without text") << 1 << " (HTTP 500)";
        QTest::newRow("auth is its text") << 2 << "Token invalid";
        QTest::newRow("network is its text") << 3 << "offline";
    }

    void errorDescriptions()
    {
        QFETCH(int, which);
        QFETCH(QString, description);
        const TarnwickError errors[] = {
            TarnwickError::http(403, QStringLiteral("GitHub forbidden")),
            TarnwickError::http(500, QString()),
            TarnwickError::auth(QStringLiteral("Token invalid")),
            TarnwickError::network(QStringLiteral("offline")),
        };
        QCOMPARE(errors[which].errorDescription(), description);
        // what() must carry the same text as errorDescription, in UTF-8.
        QCOMPARE(QString::fromUtf8(errors[which].what()), description);
    }

    void isoDateForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowFraction");
        QTest::addColumn<qint64>("msecs"); // -1: rejected
        QTest::newRow("epoch") << "1970-01-01T00:00:00Z" << false << qint64(0);
        QTest::newRow("leap day") << "2024-02-29T23:59:59Z" << false << qint64(1709251199000);
        QTest::newRow("not a leap year") << "2023-02-29T00:00:00Z" << false << qint64(-1);
        QTest::newRow("fraction refused") << "2024-02-29T23:59:59.250Z" << false << qint64(-1);
        QTest::newRow("fraction allowed") << "2024-02-29T23:59:59.250Z" << true << qint64(1709251199250);
        // Digits past milliseconds are cut, not rounded: .1234567 gives 123 ms.
        QTest::newRow("long fraction") << "2024-02-29T23:59:59.1234567Z" << true << qint64(1709251199123);
        // A dot must be followed by at least one digit.
        QTest::newRow("empty fraction") << "2024-02-29T23:59:59.Z" << true << qint64(-1);
        QTest::newRow("lower-case z") << "2024-02-29T23:59:59z" << false << qint64(-1);
        QTest::newRow("space separator") << "2024-02-29 23:59:59Z" << false << qint64(-1);
        QTest::newRow("hour 24") << "2024-02-29T24:00:00Z" << false << qint64(-1);
    }

    void isoDateForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowFraction);
        QFETCH(qint64, msecs);
        const auto parsed = IsoDate::parse(text.toStdString(), allowFraction);
        // Parsing must succeed exactly for the rows whose expected value is not -1.
        QCOMPARE(parsed.has_value(), msecs >= 0);
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }

    void isoDateWritesWholeSecondsTowardThePast()
    {
        // 1999 ms is cut down to whole second 1.
        QCOMPARE(IsoDate::formatText(QDateTime::fromMSecsSinceEpoch(1999, Qt::UTC)),
                 QStringLiteral("1970-01-01T00:00:01Z"));
        // -1 ms goes back to the previous second, 23:59:59 on 31 December 1969, instead of being
        // cut toward zero.
        QCOMPARE(IsoDate::formatText(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)),
                 QStringLiteral("1969-12-31T23:59:59Z"));
        // An offset of +7200 s is removed, so 03:30 at +02:00 is written as 01:30Z.
        QCOMPARE(IsoDate::formatText(QDateTime(QDate(2026, 3, 29), QTime(3, 30), Qt::OffsetFromUTC, 7200)),
                 QStringLiteral("2026-03-29T01:30:00Z"));
    }
};

TARNWICK_TEST(DateHelpersTest)
#include "DateHelpersTest.moc"
