/*
 * Builds the live GitHubAccess. Token lookups go through AuthResolver with the keychain captured
 * by reference, and each client is a new ApiClient holding one token.
 */
#include "GitHubAccess.h"

#include "GitHub/ApiClient.h"
#include "GitHub/AuthResolver.h"

GitHubAccess GitHubAccess::live(const KeychainStore& keychain)
{
    GitHubAccess access;
    access.token = [&keychain](const GitHubAccount& account) { return AuthResolver::token(account, keychain); };
    access.client = [](const QString& token) -> std::unique_ptr<GitHubClient> {
        return std::make_unique<ApiClient>(token);
    };
    access.whyNoGhToken = [] { return AuthResolver::whyNoGhToken(); };
    return access;
}
