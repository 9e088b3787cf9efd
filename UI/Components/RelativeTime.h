#pragma once

#include <QDateTime>
#include <QString>

// "5 min. ago", "3 hours ago", "yesterday": a date told relative to now, the way the footer
// (abbreviated units) and the tooltips (named days, whole unit names) say it.
namespace RelativeTime {

QString abbreviated(const QDateTime& date, const QDateTime& now);
QString named(const QDateTime& date, const QDateTime& now);

} // namespace RelativeTime
