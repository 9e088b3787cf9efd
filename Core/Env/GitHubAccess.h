#pragma once

#include "GitHub/AuthResolver.h"
#include "GitHub/GitHubClient.h"
#include "Models/GitHubAccount.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KeychainStore;

// How the account operations and the GitHub sync reach GitHub: an account's token, looked up anew
// for each validation or account sync, and a client made around that one token for that one piece
// of work. The token is handed straight from one to the other and dropped with the client; nothing
// here keeps it. Both calls block: worker threads only.
struct GitHubAccess {
    // None with the keyring's trouble when the keyring could not be asked (AuthResolver::Lookup).
    using TokenOf = std::function<AuthResolver::Lookup(const GitHubAccount& account)>;
    using ClientFor = std::function<std::unique_ptr<GitHubClient>(const QString& token)>;

    TokenOf token;
    ClientFor client;
    // Why `token` found nothing for a `gh` account, for the user; empty when unknown.
    std::function<QString()> whyNoGhToken;

    // The token sources of each kind of account (the keychain, then for `gh` accounts the
    // environment, the command-line tool and git's helpers) and the REST client against the API
    // base in force. `keychain` must outlive the value.
    static GitHubAccess live(const KeychainStore& keychain);
};
