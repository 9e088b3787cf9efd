#pragma once

#include "Models/AppConfig.h"

#include <QDateTime>
#include <QString>

#include <optional>

class KeychainStore;
class Store;

namespace EnvQueries {

// What the daily summary asks of the AI provider.
inline constexpr const char* aiSummarySystemText = "You are a concise engineering daily-standup assistant.";
inline constexpr qint64 aiSummaryMaxTokens = 1024;
inline constexpr qint64 aiSummaryCommitsPerRepo = 20;

// AppEnvironment::generateAISummary(for:): asks the configured provider for a summary of the day
// that holds `day`, from the repositories of today's summary (as of `now`), their sync statuses,
// changed-file counts and the messages among their 20 newest commits that fall on that day.
//
// The answer exactly as the provider gave it; none when AI is off, the provider's key is missing,
// or the request failed for any reason. Blocks on the Secret Service and on HTTP for up to a
// minute: run it on a worker thread. Writes nothing and logs nothing: neither the key, nor the
// prompt, nor the provider's error text, which may quote either.
std::optional<QString> generateAISummary(const Store& store, const AppConfig& config, const KeychainStore& keychain,
                                         const QDateTime& day, const QDateTime& now);

// The same request, with what went wrong when it yields no text: AI off, no key in the keyring for
// the provider, or the provider's failure (its status and message, or the network error). The key
// never appears in the problem, even where a provider's message quotes it. Logs nothing.
struct AISummaryOutcome {
    std::optional<QString> text;
    QString problem; // empty when `text` is present
};
AISummaryOutcome explainedAISummary(const Store& store, const AppConfig& config, const KeychainStore& keychain,
                                    const QDateTime& day, const QDateTime& now);

} // namespace EnvQueries
