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

    void toJson(JsonWriter& w) const;
    static PendingProposal fromJson(JsonIn& in);
};
