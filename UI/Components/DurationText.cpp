#include "DurationText.h"

namespace DurationText {

QString compact(qint64 seconds)
{
    if (seconds < 1)
        return QStringLiteral("0m");
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    if (rest < 60)
        return QStringLiteral("%1h").arg(hours);
    return QStringLiteral("%1h %2m").arg(hours).arg(rest / 60);
}

QString hoursAndMinutes(qint64 seconds)
{
    if (seconds < 1)
        return QStringLiteral("0m");
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds >= 3600)
        return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(minutes);
    return QStringLiteral("%1m").arg(minutes);
}

} // namespace DurationText
