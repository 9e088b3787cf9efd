/*
 * Turns the AI preferences into a provider object. The keychain overload reads the key only for
 * Anthropic, then defers to the overload that takes the key, which makes the actual choice.
 */
#include "AISummaryService.h"

#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "Security/KeychainStore.h"

std::shared_ptr<const AIProvider> AISummaryService::provider(const AIPrefs& prefs, const KeychainStore& keychain)
{
    // Other providers need no key, so the keychain, which blocks, is not read for them.
    if (prefs.provider != AIPrefs::Provider::anthropic)
        return provider(prefs, std::nullopt);
    return provider(prefs, keychain.string(prefs.keychainRef));
}

std::shared_ptr<const AIProvider> AISummaryService::provider(const AIPrefs& prefs,
                                                             const std::optional<QString>& anthropicKey)
{
    switch (prefs.provider) {
    case AIPrefs::Provider::disabled:
        return nullptr;
    case AIPrefs::Provider::anthropic:
        // A missing or empty key yields no provider, instead of one that would fail on every
        // request.
        if (!anthropicKey || anthropicKey->isEmpty())
            return nullptr;
        return std::make_shared<const AnthropicProvider>(*anthropicKey, prefs.anthropicModel);
    case AIPrefs::Provider::ollama:
        return std::make_shared<const OllamaProvider>(prefs.ollamaBaseURL, prefs.ollamaModel);
    }
    // Reached only if prefs.provider holds a value outside the enum; it yields no provider.
    return nullptr;
}
