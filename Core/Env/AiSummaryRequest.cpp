#include "Env/AiSummaryRequest.h"

#include "AI/AIPrompt.h"
#include "AI/AISummaryService.h"
#include "Env/EnvQueries.h"
#include "Report/Aggregator.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"

#include <QHash>

#include <vector>

namespace EnvQueries {

std::optional<QString> generateAISummary(const Store& store, const AppConfig& config, const KeychainStore& keychain,
                                         const QDateTime& day, const QDateTime& now)
{
    const std::shared_ptr<const AIProvider> provider = AISummaryService::provider(config.ai, keychain);
    if (!provider)
        return std::nullopt;

    QHash<QString, QString> statusOf;
    for (const SyncState& state : store.syncStates())
        if (state.repoID && !statusOf.contains(*state.repoID))
            statusOf.insert(*state.repoID, rawValue(state.status));

    // The repositories are always today's, whichever day is asked for; only the commit messages
    // come from the requested day.
    const TodaySummary today = todaySummary(store, config, now);
    const QString dayKey = DateHelpers::dateKey(day);
    std::vector<AIPromptEntry> entries;
    entries.reserve(today.lines.size());
    for (const RepoTodayLine& line : today.lines) {
        AIPromptEntry entry;
        entry.name = line.name;
        for (const CommitRecord& commit : store.commits(line.repoID, aiSummaryCommitsPerRepo))
            if (DateHelpers::dateKey(commit.committedAt) == dayKey)
                entry.commits.append(commit.message);
        entry.filesChanged = Aggregator::dirtyCount(line.files);
        entry.status = statusOf.value(line.repoID);
        entries.push_back(std::move(entry));
    }
    const QString prompt = AISummaryService::dailyPrompt(entries, QString(), config.ai.includeDiffStat);

    try {
        return provider->summarize(QString::fromLatin1(aiSummarySystemText), prompt, aiSummaryMaxTokens);
    } catch (...) {
        // The caller shows one message for every failure; the error text is dropped unread.
        return std::nullopt;
    }
}

} // namespace EnvQueries
