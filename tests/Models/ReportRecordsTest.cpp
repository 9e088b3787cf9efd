/*
 * Tests report-level values: insights period bounds computed in the local time zone, the raw
 * values and labels of the report enums, inventory filter order and labels, and the span label of
 * a summary. Each period row sets a zone with `ScopedTimeZone` for its own scope, so
 * daylight-saving and date-line cases give the same result on any machine. Expected instants are
 * written in UTC and parsed with `IsoDate`.
 */
#include "Models/ReportRecords.h"

#include "Models/Filters.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QTest>

#include <time.h>

namespace {

// The parse result is dereferenced without a check, so every table entry passed here must be valid
// ISO text.
QDateTime at(const QString& iso)
{
    return *IsoDate::parse(iso.toStdString());
}


// Text construction of the three text-valued enums, answered as the raw value it gave (or nothing).
std::optional<QString> constructed(const QString& enumName, const QString& text)
{
    if (enumName == QLatin1String("InsightsPeriod"))
        if (const auto p = fromRawValue<InsightsPeriod>(text))
            return rawValue(*p);
    if (enumName == QLatin1String("ProjectFilter"))
        if (const auto f = fromRawValue<ProjectFilter>(text))
            return rawValue(*f);
    if (enumName == QLatin1String("StatFilter"))
        if (const auto f = fromRawValue<StatFilter>(text))
            return rawValue(*f);
    return std::nullopt;
}

} // namespace


class ReportRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void periodBounds_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<InsightsPeriod>("period");
        QTest::addColumn<QString>("now");   // UTC
        QTest::addColumn<QString>("start"); // UTC
        // The period's start is local midnight, `days` days back for `month`, converted to UTC;
        // the end is always the given now.
        const QByteArray berlin = "Europe/Berlin";

        // 2026-03-29 00:00 CET: a local midnight, the night the clocks go forward.
        QTest::newRow("today at local midnight is empty") << berlin << InsightsPeriod::today << "2026-03-28T23:00:00Z"
                                                          << "2026-03-28T23:00:00Z";
        // Berlin is UTC+2 in July: 10:30Z is 12:30 local, so local midnight is 22:00Z the day
        // before.
        QTest::newRow("today in summer time") << berlin << InsightsPeriod::today << "2026-07-01T10:30:00Z"
                                              << "2026-06-30T22:00:00Z";
        // Kiritimati is UTC+14: 08:00Z on 1 March is 22:00 local on 1 March, whose midnight is
        // 10:00Z on 28 February.
        QTest::newRow("today east of the date line")
            << QByteArray("Pacific/Kiritimati") << InsightsPeriod::today << "2026-03-01T08:00:00Z"
            << "2026-02-28T10:00:00Z";
        // Local midnight 30 days back, so 30 x 24 h less the hour the spring change removed ...
        QTest::newRow("month across the spring change") << berlin << InsightsPeriod::month << "2026-04-10T10:00:00Z"
                                                        << "2026-03-10T23:00:00Z";
        // ... or plus the hour the autumn change added.
        QTest::newRow("month across the autumn change") << berlin << InsightsPeriod::month << "2026-11-05T11:00:00Z"
                                                        << "2026-10-05T22:00:00Z";
        // 11:00Z on 15 January is noon CET; midnight of 16 December is 23:00Z on 15 December, in
        // the previous year.
        QTest::newRow("month across the year end") << berlin << InsightsPeriod::month << "2026-01-15T11:00:00Z"
                                                   << "2025-12-15T23:00:00Z";
        // Now is exactly local midnight of 29 March, so the start is 30 local days earlier, 00:00
        // CET on 27 February.
        QTest::newRow("month at local midnight") << berlin << InsightsPeriod::month << "2026-03-28T23:00:00Z"
                                                 << "2026-02-26T23:00:00Z";
        // All time starts at the Unix epoch whatever the zone.
        QTest::newRow("all time") << berlin << InsightsPeriod::allTime << "2026-03-28T23:00:00Z"
                                  << "1970-01-01T00:00:00Z";
        QTest::newRow("all time east of the date line")
            << QByteArray("Pacific/Kiritimati") << InsightsPeriod::allTime << "2026-03-01T08:00:00Z"
            << "1970-01-01T00:00:00Z";
    }

    void periodBounds()
    {
        QFETCH(QByteArray, zone);
        QFETCH(InsightsPeriod, period);
        QFETCH(QString, now);
        QFETCH(QString, start);
        // The zone holds until `tz` goes out of scope at the end of the row.
        const ScopedTimeZone tz(zone);
        const PeriodBounds b = bounds(period, at(now));
        QCOMPARE(b.start, at(start));
        QCOMPARE(b.end, at(now));
    }

    void periodLabels_data()
    {
        QTest::addColumn<InsightsPeriod>("period");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << InsightsPeriod::today << "today"
                               << "Today";
        QTest::newRow("month") << InsightsPeriod::month << "month"
                               << "Last 30 days";
        QTest::newRow("allTime") << InsightsPeriod::allTime << "allTime"
                                 << "All time";
    }

    // `rawValue` is the stored text and `label` the text shown to the user; they differ, as
    // "allTime" and "All time" show.
    void periodLabels()
    {
        QFETCH(InsightsPeriod, period);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QCOMPARE(rawValue(period), raw);
        // The fetched local `label` hides the free function, so the call needs the global scope
        // qualifier.
        QCOMPARE(::label(period), label);
    }

    // Rejected rows cover other case, a label instead of the raw value, a trailing space, empty
    // text and text that belongs to a different enum.
    void textConstructionIsExact_data()
    {
        QTest::addColumn<QString>("enumName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("period") << "InsightsPeriod"
                                << "allTime" << true;
        QTest::newRow("period, other case") << "InsightsPeriod"
                                            << "alltime" << false;
        QTest::newRow("period label") << "InsightsPeriod"
                                      << "Today" << false;
        QTest::newRow("period with space") << "InsightsPeriod"
                                           << "month " << false;
        QTest::newRow("project filter") << "ProjectFilter"
                                        << "needsCommit" << true;
        QTest::newRow("project filter, other case") << "ProjectFilter"
                                                    << "NeedsCommit" << false;
        QTest::newRow("project filter, empty") << "ProjectFilter"
                                               << "" << false;
        QTest::newRow("stat filter") << "StatFilter"
                                     << "behind" << true;
        QTest::newRow("stat filter, other case") << "StatFilter"
                                                 << "BEHIND" << false;
        QTest::newRow("stat filter, a project filter's text") << "StatFilter"
                                                              << "stale" << false;
    }

    void textConstructionIsExact()
    {
        QFETCH(QString, enumName);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const std::optional<QString> made = constructed(enumName, text);
        QCOMPARE(made.has_value(), accepted);
        // When accepted, the raw value given back must equal the text it was built from.
        if (made)
            QCOMPARE(*made, text);
    }

    void inventoryFiltersInOrderWithLabels()
    {
        QStringList labels;
        // `allInventoryFilters` has a fixed order, and the expected labels are listed in that
        // order.
        for (const InventoryFilter f : allInventoryFilters())
            labels << label(f);
        QCOMPARE(labels,
                 QStringList({"All", "Mapped", "Remote Only", "Local Only", "Private", "Stale", "Active", "Archived"}));
    }

    // A single day gives the ISO date alone; two different days are joined by a spaced arrow, also
    // when they fall in different years.
    void summaryDateKey_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QString>("key");
        QTest::newRow("one day") << QDate(2026, 3, 1) << QDate(2026, 3, 1) << "2026-03-01";
        QTest::newRow("two days") << QDate(2026, 3, 1) << QDate(2026, 3, 2)
                                  << QString::fromUtf8("2026-03-01 → 2026-03-02");
        QTest::newRow("across the year end")
            << QDate(2025, 12, 29) << QDate(2026, 1, 4) << QString::fromUtf8("2025-12-29 \xe2\x86\x92 2026-01-04");
    }

    void summaryDateKey()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QString, key);
        QCOMPARE(TodaySummary::spanLabel(first, last), key);
    }
};

// Needed for moc because the `Q_OBJECT` class lives in this .cpp file.
TARNWICK_TEST(ReportRecordsTest)
#include "ReportRecordsTest.moc"
