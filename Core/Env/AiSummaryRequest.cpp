/*
 * Builds the daily AI summary request and runs it. It picks the configured provider, reading the
 * keyring only for Anthropic. It then makes one prompt entry per repository of today's summary,
 * holding that day's commit messages, the dirty-file count and the sync status, and sends the
 * prompt. explainedAISummary does the work and reports why no text came back. generateAISummary
 * keeps only the text.
 */
#include "Env/AiSummaryRequest.h"

#include "AI/AIPrompt.h"
#include "AI/AISummaryService.h"
#include "Env/EnvQueries.h"
#include "Report/Aggregator.h"
#include "Security/KeychainStore.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"
#include "Util/TarnwickError.h"

#include <QHash>

#include <vector>

namespace EnvQueries {

std::optional<QString> generateAISummary(const Store& store, const AppConfig& config, const KeychainStore& keychain,
                                         const QDateTime& day, const QDateTime& now)
{
    // The problem text is dropped, so AI off, a missing key and a failed request all yield none.
    return explainedAISummary(store, config, keychain, day, now).text;
}

AISummaryOutcome explainedAISummary(const Store& store, const AppConfig& config, const KeychainStore& keychain,
                                    const QDateTime& day, const QDateTime& now)
{
    AISummaryOutcome out;
    std::optional<QString> key;
    // Other providers get no key, so nothing is masked in their error text later.
    if (config.ai.provider == AIPrefs::Provider::anthropic)
        key = keychain.string(config.ai.keychainRef);
    const std::shared_ptr<const AIProvider> provider = AISummaryService::provider(config.ai, key);
    if (!provider) {
        // A null provider while AI is enabled is reported as a missing key.
        out.problem = config.ai.provider == AIPrefs::Provider::disabled
                          ? QStringLiteral("AI summaries are off.")
                          : QStringLiteral("No Anthropic API key was found in the keyring. Add one in Settings "
                                           "\u2192 AI Summaries.");
        return out;
    }

    // The first state per repository wins. A repository without a state gets an empty status at
    // the lookup below.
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
        // Only the newest 20 commits are read, so a day older than all of them contributes no
        // messages.
        for (const CommitRecord& commit : store.commits(line.repoID, aiSummaryCommitsPerRepo))
            if (DateHelpers::dateKey(commit.committedAt) == dayKey)
                entry.commits.append(commit.message);
        entry.filesChanged = Aggregator::dirtyCount(line.files);
        entry.status = statusOf.value(line.repoID);
        entries.push_back(std::move(entry));
    }
    const QString prompt = AISummaryService::dailyPrompt(entries, QString(), config.ai.includeDiffStat);

    try {
        out.text = provider->summarize(QString::fromLatin1(aiSummarySystemText), prompt, aiSummaryMaxTokens);
    } catch (const TarnwickError& error) {
        // Shown to the user who asked, never logged. A provider's message may quote what it was
        // sent; the key is taken out of it.
        QString problem = error.errorDescription();
        // Every occurrence of the key is masked before the text reaches the caller.
        if (key && !key->isEmpty())
            problem.replace(*key, QStringLiteral("[API key]"));
        // The provider's own text names the provider: "Anthropic API 401: …", "Ollama: network error: …".
        out.problem = problem;
    } catch (...) {
        // Any other exception also becomes a problem instead of propagating to the caller.
        out.problem = QStringLiteral("the AI provider failed with an unknown error.");
    }
    return out;
}

} // namespace EnvQueries
