#pragma once

#include "Util/EnumText.h"
#include "Util/JsonKeptMembers.h"

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// Where an account's token comes from: the Keychain (`pat`) or, at each use, the environment, the
// GitHub command-line tool or git's credential helper (`ghCLI`).
enum class GitHubAuthType { pat, ghCLI };

// The outcome of an account's last validation or sync.
enum class GitHubAccountStatus { connected, tokenInvalid, unchecked, error };

template <> struct EnumTraits<GitHubAuthType> {
    static constexpr std::array<std::string_view, 2> names{"pat", "ghCLI"};
};

template <> struct EnumTraits<GitHubAccountStatus> {
    static constexpr std::array<std::string_view, 4> names{"connected", "tokenInvalid", "unchecked", "error"};
};

// A GitHub account the user connected. The same JSON form serves "accounts.json" and the copy in
// "config.json".
struct GitHubAccount {
    using AuthType = GitHubAuthType;
    using Status = GitHubAccountStatus;

    // Text, not a UUID: other records refer to it as accountID and compare it as text.
    QString id;
    QString displayName;
    QString username; // empty until validated
    std::optional<QString> avatarURL;
    AuthType authType = AuthType::pat;
    QString keychainRef; // empty for a ghCLI account
    std::optional<QDateTime> lastSyncAt;
    bool syncEnabled = true;
    Status status = Status::unchecked;
    // Nothing sets it; a value read from a file is kept so that the next write does not lose it.
    std::optional<QString> scopesNote;
    // Why the last check or sync of this account failed, in words for the user; none after one
    // that succeeded. Kept in memory only, never written: the screens show it beside the status.
    std::optional<QString> lastProblem;
    // What a newer version wrote in the entry that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    // This account as stored, with the members a copy of the same account kept that this one
    // lacks: an entry refreshed from the other file keeps what a newer version wrote in it.
    GitHubAccount keepingMembersOf(const GitHubAccount& other) const;

    // The id of a new account: a random UUID in canonical form, upper-case, without braces.
    static QString newID();

    void toJson(JsonWriter& w) const;
    static GitHubAccount fromJson(JsonIn& in);
};
