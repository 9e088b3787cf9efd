#pragma once

#include "Models/ReportRecords.h"

#include <QStringList>

#include <vector>

// The rows' names, in their order.
inline QStringList names(const std::vector<ActivityRow>& rows)
{
    QStringList out;
    for (const ActivityRow& r : rows)
        out << r.name;
    return out;
}
