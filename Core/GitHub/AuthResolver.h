#pragma once

#include "Models/GitHubAccount.h"
#include "Security/KeychainStore.h"

#include <QString>

#include <functional>
#include <optional>

// Finds an account's GitHub token at the moment it is needed, and forgets it: nothing here stores,
// caches or logs a token. A `pat` account's token lives only in the secret store; a `ghCLI` account
// borrows what the user's environment already holds. Blocks on D-Bus and child processes: call it
// from a worker thread.
namespace AuthResolver {

inline constexpr double ghTimeoutSeconds = 60;
inline constexpr double gitTimeoutSeconds = 15;

// Reads the secret stored under an account name: the value, and whether the store could be asked.
using SecretReader = std::function<KeychainStore::Read(const QString& accountName)>;

// A token, or none and why: `keyring` is not `reachable` when the secret store could not be asked,
// so the token may well be stored and nothing is known about it.
struct Lookup {
    std::optional<QString> token;
    KeychainStore::Access keyring = KeychainStore::Access::reachable;
};

// The keyring's trouble in words for the user, naming what it kept from being read; empty when
// the keyring was reachable.
QString keyringProblem(KeychainStore::Access access);
// The same as a sentence of its own, for an account's last problem.
QString keyringProblemSentence(KeychainStore::Access access);

// The first non-empty token of, in order: the secret store under `keychainRef` (when it is not
// empty); and for `ghCLI` accounts only, GITHUB_TOKEN, GH_TOKEN, "gh auth token" in the login shell
// and git's credential helpers for github.com. None when no source yields one; never fails.
// When a later source yields a token, the keyring's trouble no longer matters and is not reported.
Lookup token(const GitHubAccount& account, const KeychainStore& keychain);
Lookup token(const GitHubAccount& account, const SecretReader& readSecret);

// Why a `ghCLI` account found no token, in words for the user: the `gh` program is missing from the
// login shell's PATH, or it is there and holds no login. Runs the login shell once; blocks.
QString whyNoGhToken();

// The token in what "git credential fill" printed: the first "password=" line with something
// after the "=", trimmed; none when there is no such line.
std::optional<QString> passwordFromCredentialOutput(const QString& output);

} // namespace AuthResolver
