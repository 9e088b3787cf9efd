#pragma once

#include "Models/ReportRecords.h"

#include <QString>

// The daily report extended with the GitHub alignment: counts, each repository's sync status, health
// and suggested command, and the AI summary when there is one. Shown in the Reports screen only.
namespace V2Report {

QString daily(const V2DailyReport& report);

} // namespace V2Report
