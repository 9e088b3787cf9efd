#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The outcome of one GitHub sync run, handed to the screens, the menu and the agent; never stored.
struct RemoteSyncSummary {
    qint64 accountsSynced = 0;
    qint64 accountsFailed = 0;
    qint64 remoteRepos = 0;
    qint64 mappedRepos = 0;
    // One per failed account, in the order of the failures.
    QStringList errors;
    std::optional<QDateTime> syncedAt;
    bool skipped = false;
    std::optional<QString> skippedReason;
    // The agent's error code for each of errors, by its cause: "invalid_token" (no token, or one
    // GitHub refused), "rate_limited" (GitHub's rate limit, or 429), "error" (anything else: a
    // server error, an unreadable reply, the network, a time-out).
    QStringList failureCodes;
    // What the run did not do in full though no account failed: one per tracked repository whose
    // local branches could not be listed (its earlier branch records are kept).
    QStringList warnings;

    // Field by field: the errors in order, and an absent syncedAt or skippedReason never equals a
    // present one.
    bool operator==(const RemoteSyncSummary&) const = default;
};
