#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// Alignment of a repository with its remote. branchMismatch and unknown are never computed but are
// valid in files and have labels on screen.
enum class SyncStateStatus {
    synced,
    needsPush,
    needsPull,
    diverged,
    noUpstream,
    remoteOnly,
    localOnly,
    accountMissing,
    branchMismatch,
    remoteInaccessible,
    unknown
};

template <> struct EnumTraits<SyncStateStatus> {
    static constexpr std::array<std::string_view, 11> names{
        "synced",    "needsPush",      "needsPull",      "diverged",           "noUpstream", "remoteOnly",
        "localOnly", "accountMissing", "branchMismatch", "remoteInaccessible", "unknown"};
};

// The alignment status of one repository against its remote, keyed by `id` (the repoID).
struct SyncState {
    using Status = SyncStateStatus;

    QString id;
    std::optional<QString> repoID;
    std::optional<QString> remoteRepoID;
    std::optional<QString> accountID;
    Status status = Status::unknown;
    qint64 localAhead = 0;
    qint64 localBehind = 0;
    bool hasUpstream = false;
    bool hasRemoteBranch = false;
    std::optional<QString> lastRemoteCommitSha;
    std::optional<QString> lastLocalCommitSha;
    QDateTime calculatedAt;

    void toJson(JsonWriter& w) const;
    static SyncState fromJson(JsonIn& in);
};
