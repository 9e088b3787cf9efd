#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One repository's day as the AI prompt shows it. These four fields are all a summary request
// ever carries about a repository: no source text, no diffs, no file names.
struct AIPromptEntry {
    QString name;
    QStringList commits; // whole commit messages, in the order to show
    qint64 filesChanged = 0;
    QString status;
};

namespace AISummaryService {

// The prompt of the daily summary: two instruction lines, one block per repository in the given
// order (the changed-file count only when `includeFileCounts`), then the notes when they hold more
// than white space.
QString dailyPrompt(const std::vector<AIPromptEntry>& repos, const QString& notes, bool includeFileCounts);

} // namespace AISummaryService
