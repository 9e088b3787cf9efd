#pragma once

#include "Env/GitHubAccess.h"
#include "Models/AppConfig.h"
#include "Models/GitHubAccount.h"

#include <QString>

#include <functional>
#include <optional>

class KeychainStore;
class Store;

// The GitHub account operations behind the accounts screen, as blocking functions for a worker
// thread. Each writes the store and flushes it; the caller then mirrors the returned account into
// the configuration on the main thread and saves it, so both copies of every account agree.
namespace AccountManagement {

// The keychain account name of a token account is this prefix followed by the account id.
inline constexpr char keychainAccountPrefix[] = "com.orvel.tarnwick.account.";
// The display name of a `gh` account before its login is known.
inline constexpr char ghDisplayName[] = "gh";

// The keychain writes the operations make; both block.
struct SecretWriter {
    // True when the secret is now stored under the account name.
    std::function<bool(const QString& secret, const QString& accountName)> set;
    std::function<void(const QString& accountName)> remove;

    static SecretWriter of(KeychainStore& keychain);
};

// True when nothing was expected, else when both logins are equal ignoring letter case.
bool loginMatches(const QString& expected, const QString& resolved);

// A copy of `account` with its status from a fresh token and a call for the user behind it (and on
// success the user's login and avatar). Stores nothing. Only an authentication failure or a token of
// another user makes the token invalid; every other failure is an error.
GitHubAccount validatedStamp(GitHubAccount account, const GitHubAccess& github);

// Keeps the token in the keychain, validates and stores a new token account. None, and nothing
// stored anywhere, when the keychain refuses the token.
std::optional<GitHubAccount> addAccount(Store& store, const SecretWriter& secrets, const GitHubAccess& github,
                                        const QString& displayName, const QString& pat);

// What an import did: the stored account, if any, and, when it is not connected, why in words for
// the user.
struct ImportOutcome {
    std::optional<GitHubAccount> account;
    QString problem;
};

// Imports the `gh` account, or refreshes the stored one (the first by display name): same id, sync
// on again, last sync forgotten, then validated. A stored account is always refreshed and stored;
// a new one only when a login was found that GitHub did not reject, so that a machine without
// `gh` (or without its login) never gains an account that cannot work.
ImportOutcome importAccountFromGh(Store& store, const GitHubAccess& github);

// Validates the stored account of that id again and stores it; none when no account has the id.
std::optional<GitHubAccount> validateAccount(Store& store, const GitHubAccess& github, const QString& accountID);

// Deletes the account's keychain item when it has one, removes the account and its remote
// repositories from the store and flushes; flushes even when no account has the id.
void removeAccount(Store& store, const SecretWriter& secrets, const QString& accountID);

// Replaces the configuration's first entry of that id with the account, or appends it.
void mirrorAccountToConfig(AppConfig& config, const GitHubAccount& account);

// Removes every configuration entry of that id.
void removeAccountFromConfig(AppConfig& config, const QString& accountID);

} // namespace AccountManagement
