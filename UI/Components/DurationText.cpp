/*
 * Formats seconds as hours and minutes and leaves out a zero part.
 */
#include "DurationText.h"

QString formatDuration(qint64 seconds)
{
    if (seconds < 1)
        return QStringLiteral("0m");
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    const qint64 minutes = rest / 60;
    if (seconds < 3600)
        return QString::number(minutes) + QLatin1Char('m');
    if (rest < 60)
        return QString::number(hours) + QLatin1Char('h');
    // For example, 9000 seconds gives 2 hours, a rest of 1800 and 30 minutes, so the text is "2h
    // 30m".
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}
