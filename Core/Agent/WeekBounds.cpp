#include "WeekBounds.h"

#include "Util/DateHelpers.h"

std::pair<QString, QString> weekBounds(const QDateTime& date)
{
    const QDate day = DateHelpers::localDay(date);
    // A date outside what the calendar can count stands in for itself.
    QDate monday = day.addDays(1 - day.dayOfWeek());
    if (!monday.isValid())
        monday = day;
    QDate sunday = monday.addDays(6);
    if (!sunday.isValid())
        sunday = day;
    return {DateHelpers::dateKey(monday), DateHelpers::dateKey(sunday)};
}
