#pragma once

#include "AI/AIPrompt.h"
#include "AI/AIProvider.h"
#include "Models/Prefs.h"

#include <QString>

#include <memory>
#include <optional>

class KeychainStore;

// Picks the configured AI provider; the prompt builder is declared in AI/AIPrompt.h.
namespace AISummaryService {

// The provider the preferences choose, or none when AI is disabled or the Anthropic key is
// missing or empty. Reads the key from the Keychain under `prefs.keychainRef` (only for
// Anthropic), anew on every call so a key saved in the settings counts at once. Blocks on the
// Secret Service: call it from a worker thread. Never throws.
std::shared_ptr<const AIProvider> provider(const AIPrefs& prefs, const KeychainStore& keychain);

// The same with the Anthropic key already read by the caller (none when there is no item). The key
// is used as stored, not trimmed; the base URL of Ollama is not checked before `summarize`.
std::shared_ptr<const AIProvider> provider(const AIPrefs& prefs, const std::optional<QString>& anthropicKey);

} // namespace AISummaryService
