#pragma once

#include <QString>

// Short work-time texts. Anything under one second, a negative figure included, reads "0m": an
// estimate never shows as "-2m".
namespace DurationText {

// "45m", "2h", "2h 5m": whole minutes below an hour; from an hour on the hours, and the minutes
// only when at least one is left over.
QString compact(qint64 seconds);
// "45m", "1h 0m", "25h 0m": as compact(), but an hour always carries its minutes.
QString hoursAndMinutes(qint64 seconds);

} // namespace DurationText
