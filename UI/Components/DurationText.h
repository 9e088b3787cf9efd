#pragma once

#include <QString>
#include <QtGlobal>

// Seconds as the short duration the screens show: "45m", "2h", "2h 30m". Hours are the largest
// unit; anything below a second, negative figures included, reads "0m".
QString formatDuration(qint64 seconds);
