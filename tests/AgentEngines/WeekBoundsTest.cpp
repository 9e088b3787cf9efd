#include "Agent/WeekBounds.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"
#include "Util/IsoDate.h"

#include <QTest>

class WeekBoundsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weeksRunMondayToSundayInLocalTime_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("sunday");
        QTest::newRow("Wednesday") << "2025-03-12T12:00:00Z"
                                   << "2025-03-10"
                                   << "2025-03-16";
        QTest::newRow("Sunday") << "2025-03-16T12:00:00Z"
                                << "2025-03-10"
                                << "2025-03-16";
        QTest::newRow("Monday") << "2025-03-17T12:00:00Z"
                                << "2025-03-17"
                                << "2025-03-23";
        // Still Sunday in UTC, already Monday in Berlin.
        QTest::newRow("local day, not UTC's") << "2025-03-16T23:30:00Z"
                                              << "2025-03-17"
                                              << "2025-03-23";
        QTest::newRow("week of a clock change") << "2025-03-30T21:59:00Z"
                                                << "2025-03-24"
                                                << "2025-03-30";
        QTest::newRow("across a year") << "2025-12-31T08:00:00Z"
                                       << "2025-12-29"
                                       << "2026-01-04";
    }
    void weeksRunMondayToSundayInLocalTime()
    {
        QFETCH(QString, instant);
        QFETCH(QString, monday);
        QFETCH(QString, sunday);
        const ScopedTimeZone berlin("Europe/Berlin");
        const auto expected = std::make_pair(monday, sunday);
        QCOMPARE(weekBounds(*IsoDate::parse(instant.toStdString())), expected);
        // A locale whose weeks start on Sunday does not move the agent's weeks.
        DateHelpers::setWeekRuleOverride(WeekRule::unitedStates());
        QCOMPARE(weekBounds(*IsoDate::parse(instant.toStdString())), expected);
        DateHelpers::setWeekRuleOverride(std::nullopt);
    }
};

TARNWICK_TEST(WeekBoundsTest)
#include "WeekBoundsTest.moc"
