/*
 * Builds the daily summary prompt as a list of lines joined with newlines: the instructions and a
 * blank line, then one block per repository, then the notes.
 */
#include "AIPrompt.h"

QString AISummaryService::dailyPrompt(const std::vector<AIPromptEntry>& repos, const QString& notes,
                                      bool includeFileCounts)
{
    QStringList lines{
        QStringLiteral("Summarize my coding day from the following git activity."),
        QStringLiteral("Be concise; group related work; surface what's left to push/finish."),
        QString(),
    };
    for (const AIPromptEntry& repo : repos) {
        // For example, name "api", status "pushed", 3 files and includeFileCounts give "## api —
        // pushed, 3 files changed".
        QString heading = QStringLiteral("## ") + repo.name + QStringLiteral(" \u2014 ") + repo.status;
        if (includeFileCounts)
            heading += QStringLiteral(", ") + QString::number(repo.filesChanged) + QStringLiteral(" files changed");
        lines.append(heading);
        for (const QString& message : repo.commits)
            lines.append(QStringLiteral("- ") + message);
        // The placeholder keeps a repository with no commits visible in the prompt instead of
        // leaving a bare heading.
        if (repo.commits.isEmpty())
            lines.append(QStringLiteral("- (no commits)"));
        // A blank line after each block separates the repositories.
        lines.append(QString());
    }
    // The notes are added trimmed. Notes of only white space add no Notes section at all.
    const QString trimmedNotes = notes.trimmed();
    if (!trimmedNotes.isEmpty()) {
        lines.append(QStringLiteral("## Notes"));
        lines.append(trimmedNotes);
    }
    return lines.join(QLatin1Char('\n'));
}
