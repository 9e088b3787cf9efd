#pragma once

#include "Models/GitHubAccount.h"

#include <QString>

#include <functional>
#include <optional>

class KeychainStore;

// Finds an account's GitHub token at the moment it is needed, and forgets it: nothing here stores,
// caches or logs a token. A `pat` account's token lives only in the secret store; a `ghCLI` account
// borrows what the user's environment already holds. Blocks on D-Bus and child processes: call it
// from a worker thread.
namespace AuthResolver {

inline constexpr double ghTimeoutSeconds = 60;
inline constexpr double gitTimeoutSeconds = 15;

// Reads the secret stored under an account name; none when there is none or it cannot be read.
using SecretReader = std::function<std::optional<QString>(const QString& accountName)>;

// The first non-empty token of, in order: the secret store under `keychainRef` (when it is not
// empty); and for `ghCLI` accounts only, GITHUB_TOKEN, GH_TOKEN, "gh auth token" in the login shell
// and git's credential helpers for github.com. None when no source yields one; never fails.
std::optional<QString> token(const GitHubAccount& account, const KeychainStore& keychain);
std::optional<QString> token(const GitHubAccount& account, const SecretReader& readSecret);

// Why a `ghCLI` account found no token, in words for the user: the `gh` program is missing from the
// login shell's PATH, or it is there and holds no login. Runs the login shell once; blocks.
QString whyNoGhToken();

// The token in what "git credential fill" printed: the first "password=" line with something
// after the "=", trimmed; none when there is no such line.
std::optional<QString> passwordFromCredentialOutput(const QString& output);

} // namespace AuthResolver
