/*
 * Labels a span of days: one day's key, or first and last joined by an arrow.
 */
#include "ReportRecords.h"

#include "Util/DateHelpers.h"

QString TodaySummary::spanLabel(QDate first, QDate last)
{
    if (first == last)
        return DateHelpers::dateKey(first);
    return DateHelpers::dateKey(first) + QStringLiteral(" \u2192 ") + DateHelpers::dateKey(last);
}
