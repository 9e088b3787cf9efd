#pragma once

#include "Models/CommitRecord.h"
#include "Models/RepoConfig.h"
#include "Models/ReportRecords.h"

#include <QHash>
#include <QString>

#include <vector>

// Markdown documents of the daily and weekly reports, for the Reports screen, a saved file or an
// agent. Pure text: no files, no clock; the only outside input is the local time zone, which decides
// which commits belong to the report's day.
namespace MarkdownReport {

// The day's report with a section per repository listing that day's commits. `commits` maps a repoID
// to commits of any days; only those whose local day is the report's day are listed, newest first.
// `configs` is accepted for the callers' convenience and does not change the text: the lines already
// carry display names.
QString daily(const DailyReport& report, const std::vector<RepoConfig>& configs,
              const QHash<QString, std::vector<CommitRecord>>& commits);

// The week's report with a table of its days.
QString weekly(const WeeklySummary& summary);

} // namespace MarkdownReport
