#pragma once

#include "Security/SecretServiceBackend.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

// The application's secrets (GitHub tokens, the AI provider key) in the user's Secret Service, so
// that "config.json" only names them. Items are keyed by (`service`, account name); callers build
// the account names.
//
// Every call blocks on D-Bus, and may wait for the user to answer an unlock prompt: never call it
// from the main thread. Calls are serialized one at a time. Nothing is logged, nothing is thrown:
// an absent or unreachable item reads as no value, a failed write answers false, and there is no
// fallback that would keep a secret anywhere else.
class KeychainStore {
public:
    // Long enough for the user to answer an unlock prompt; a daemon that never answers gives up then.
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(60)};

    explicit KeychainStore(QString service, std::chrono::milliseconds timeout = defaultTimeout);

    const QString& service() const { return m_service; }

    using Access = SecretServiceBackend::Access;

    // One read, told apart: no value with `reachable` means there is no such item (or its bytes are
    // not valid UTF-8); with `missing` or `locked` the item may exist and could not be read.
    struct Read {
        Access access = Access::reachable;
        std::optional<QString> value;
    };
    Read read(const QString& account) const;

    // The secret text, or no value when the item is absent, unreachable or not valid UTF-8.
    std::optional<QString> string(const QString& account) const { return read(account).value; }

    // True when the item now holds `secret` (replaced in place, or newly created).
    bool set(const QString& secret, const QString& account);

    // Removes the item; an absent item is no error and a failure goes unreported.
    void deleteItem(const QString& account);

private:
    const QString m_service;
    const std::chrono::milliseconds m_timeout;
    mutable std::mutex m_mutex;
};
