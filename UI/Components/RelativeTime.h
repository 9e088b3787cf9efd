#pragma once

#include <QDateTime>
#include <QString>

// "5 min. ago", "3 hours ago", "yesterday": a date told relative to now, the way the footer
// (abbreviated units) and the tooltips (named days, whole unit names) say it.
namespace RelativeTime {

// The hour and minute of `date` in local time, the locale's short style without seconds (the C
// locale's short style has them).
QString shortTime(const QDateTime& date);
// Abbreviated month, day, hour and minute; no year, no seconds.
QString monthDayTime(const QDateTime& date);

QString abbreviated(const QDateTime& date, const QDateTime& now);
QString named(const QDateTime& date, const QDateTime& now);

} // namespace RelativeTime
