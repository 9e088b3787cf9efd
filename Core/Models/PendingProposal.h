#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class JsonIn;
class JsonWriter;

// What a proposal would change. The review screen groups proposals by kind in this order.
enum class PendingProposalKind {
    mapping,
    settingsChange,
    markRemoteOnly,
    markLocalOnly,
    markIgnored,
    scanFolders,
    recipe,
    cleanupPlan,
    safeGit
};

template <> struct EnumTraits<PendingProposalKind> {
    static constexpr std::array<std::string_view, 9> names{"mapping",       "settingsChange", "markRemoteOnly",
                                                           "markLocalOnly", "markIgnored",    "scanFolders",
                                                           "recipe",        "cleanupPlan",    "safeGit"};
};

enum class PendingProposalStatus { pending, approved, rejected, applied, expired };

template <> struct EnumTraits<PendingProposalStatus> {
    static constexpr std::array<std::string_view, 5> names{"pending", "approved", "rejected", "applied", "expired"};
};

// A change proposed by an agent that waits for, or went through, the user's decision. Keyed by `id`.
// The reader forgives a missing or null `evidence` and `status` but nothing present and bad; every
// other field is read strictly.
struct PendingProposal {
    using Kind = PendingProposalKind;
    using Status = PendingProposalStatus;

    QString id;
    Kind kind = Kind::mapping;
    QString title;
    QString summary;
    QString payloadJSON; // the tool arguments as JSON text, kept verbatim
    std::optional<qint64> confidence;
    QStringList evidence;
    Status status = Status::pending;
    std::optional<QString> confirmationToken;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> intendedTool;
    std::optional<QString> argsFingerprint;
    // When the proposal last left the pending or approved state (rejected, its token spent, or
    // marked applied); cleared by a new approval. Files written before it was kept lack it.
    std::optional<QDateTime> settledAt;

    // Whether the user's decision on it is over: rejected, applied, expired, or approved with a
    // token that has lapsed at `now`.
    bool isSettled(const QDateTime& now) const;
    // Since when it has been settled: its settledAt, for a lapsed approval the token's end, and for
    // a proposal settled before that time was kept, the best the file still tells (the token's end,
    // else its creation).
    QDateTime settledSince() const;

    void toJson(JsonWriter& w) const;
    static PendingProposal fromJson(JsonIn& in);
};
