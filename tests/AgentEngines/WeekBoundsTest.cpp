#include "Agent/WeekBounds.h"

#include "ScopedTimeZone.h"
#include "ScopedWeekRule.h"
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
        const ScopedWeekRule sundayFirst(WeekRule::unitedStates());
        QCOMPARE(weekBounds(*IsoDate::parse(instant.toStdString())), expected);
    }

    // Every day of a Monday-to-Sunday week has the key of that week, and the weeks around a new
    // year each have their own: the key's year is the week's, not the Monday's calendar year.
    void weekKeysAroundYearEnds_data()
    {
        QTest::addColumn<bool>("iso");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("key");
        QTest::newRow("ISO, week of 29 Dec 2025") << true << "2025-12-29" << "2026-W01";
        QTest::newRow("ISO, week of 30 Dec 2024") << true << "2024-12-30" << "2025-W01";
        QTest::newRow("ISO, week of 23 Dec 2024") << true << "2024-12-23" << "2024-W52";
        QTest::newRow("ISO, 53rd week of 2020") << true << "2020-12-28" << "2020-W53";
        QTest::newRow("ISO, week of 1 Jan 2018") << true << "2018-01-01" << "2018-W01";
        // Weeks from Sunday: 1 January 2023, a Sunday, starts 2023-W01, so the week of its Monday
        // before is still the last of 2022.
        QTest::newRow("first week holds 1 January, 26 Dec 2022") << false << "2022-12-26" << "2022-W53";
        QTest::newRow("first week holds 1 January, 19 Dec 2022") << false << "2022-12-19" << "2022-W52";
        QTest::newRow("first week holds 1 January, 29 Dec 2025") << false << "2025-12-29" << "2026-W01";
    }
    void weekKeysAroundYearEnds()
    {
        QFETCH(bool, iso);
        QFETCH(QString, monday);
        QFETCH(QString, key);
        const ScopedTimeZone berlin("Europe/Berlin");
        const ScopedWeekRule rule(iso ? WeekRule::iso() : WeekRule::unitedStates());
        const QDate first = QDate::fromString(monday, Qt::ISODate);
        for (int day = 0; day < 7; ++day) {
            const QDateTime noon(first.addDays(day), QTime(12, 0));
            QCOMPARE(DateHelpers::weekKeyOfWeek(noon), key);
            QCOMPARE(weekBounds(noon).first, monday);
        }
        // The week before ends with a different key.
        QVERIFY(DateHelpers::weekKeyOfWeek(QDateTime(first.addDays(-1), QTime(12, 0))) != key);
    }
};

TARNWICK_TEST(WeekBoundsTest)
#include "WeekBoundsTest.moc"
