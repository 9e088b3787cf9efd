#include "Filters.h"

QString label(InsightsPeriod period)
{
    switch (period) {
    case InsightsPeriod::today:
        return QStringLiteral("Today");
    case InsightsPeriod::month:
        return QStringLiteral("Last 30 days");
    case InsightsPeriod::allTime:
        return QStringLiteral("All time");
    }
    Q_UNREACHABLE();
}

PeriodBounds bounds(InsightsPeriod period, const QDateTime& now)
{
    const QDateTime end = now.toUTC();
    // startOfDay() rather than a 00:00 time: in zones whose clocks jump at midnight the day
    // starts at the first instant that exists.
    const QDateTime startOfToday = now.toLocalTime().date().startOfDay(Qt::LocalTime);
    switch (period) {
    case InsightsPeriod::today:
        return {startOfToday.toUTC(), end};
    case InsightsPeriod::month: {
        // Calendar days, not 30 x 24 h: a daylight-saving change in the window must not move the
        // start off local midnight.
        const QDateTime start = startOfToday.addDays(-30);
        return {start.isValid() ? start.toUTC() : end, end};
    }
    case InsightsPeriod::allTime:
        return {QDateTime::fromSecsSinceEpoch(0, Qt::UTC), end};
    }
    Q_UNREACHABLE();
}

QString label(InventoryFilter filter)
{
    switch (filter) {
    case InventoryFilter::all:
        return QStringLiteral("All");
    case InventoryFilter::mapped:
        return QStringLiteral("Mapped");
    case InventoryFilter::remoteOnly:
        return QStringLiteral("Remote Only");
    case InventoryFilter::localOnly:
        return QStringLiteral("Local Only");
    case InventoryFilter::privateOnly:
        return QStringLiteral("Private");
    case InventoryFilter::stale:
        return QStringLiteral("Stale");
    case InventoryFilter::active:
        return QStringLiteral("Active");
    case InventoryFilter::archived:
        return QStringLiteral("Archived");
    }
    Q_UNREACHABLE();
}
