#pragma once

#include "Models/RepoConfig.h"
#include "Models/ReportRecords.h"

#include <QString>

// Saves the day's report for the user and other tools: the whole DailyReport as
// "daily-<day>.json" and the day's summary as "daily-<day>.csv" in the reports folder. Nothing in
// the application reads these files back. Each save replaces the file of the same day in one atomic
// step, so a failed save leaves the earlier file as it was and no partial file behind.
namespace ReportExport {

// "<Documents>/OrvelTarnwick/Reports"; computed once per process and not created by asking.
// The saves take their folder as an argument, so tests and callers may use any other folder.
QString defaultBaseDir();

// Creates `baseDir` (with its parents) when missing and writes the report there as pretty JSON
// with sorted keys; returns the file's path. Throws TarnwickError with the reason when the day key
// is not a real "yyyy-MM-dd" date, the folder cannot be made or the file cannot be written.
QString saveDailyJSON(const DailyReport& report, const QString& baseDir);

// As saveDailyJSON, for the summary's lines as a CSV table. A repository of `configs` that git is
// stopped in the middle of a rebase or merge in has its branch named as the screens name it
// ("feature · rebase in progress").
QString saveDailyCSV(const TodaySummary& summary, const QString& baseDir, const std::vector<RepoConfig>& configs = {});

// The day key of a file name: exactly four, two and two ASCII digits joined by '-' and naming a real
// date. Keys reach us from outside (agent tools), and anything else could turn the name into a path.
bool isDayKey(const QString& key);

// Whether `name` is one a report of ours is saved under: "daily-" or "weekly-", a day key, and
// ".md", ".json" or ".csv".
bool isReportFileName(QStringView name);

// Removes from `baseDir` the temporary files that report saves cut short (a crash, a kill) left
// behind, and nothing else: only our own temporary name, for a report's file name. Called at start;
// answers how many went.
int removeLeftovers(const QString& baseDir);

} // namespace ReportExport
