#include "WeekBounds.h"

#include "Util/DateHelpers.h"

namespace {

// A date outside what the calendar can count stands in for itself.
QDate mondayOf(QDate day)
{
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    return monday.isValid() ? monday : day;
}

} // namespace

std::pair<QString, QString> weekBounds(const QDateTime& date)
{
    const QDate day = DateHelpers::localDay(date);
    const QDate monday = mondayOf(day);
    QDate sunday = monday.addDays(6);
    if (!sunday.isValid())
        sunday = day;
    return {DateHelpers::dateKey(monday), DateHelpers::dateKey(sunday)};
}
