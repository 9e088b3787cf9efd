#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// What a mapping between a local and a remote repository says.
enum class RepositoryMappingKind { mapped, localOnly, remoteOnly, accountMismatch, remoteInaccessible };

template <> struct EnumTraits<RepositoryMappingKind> {
    static constexpr std::array<std::string_view, 5> names{"mapped", "localOnly", "remoteOnly", "accountMismatch",
                                                           "remoteInaccessible"};
};

// The link between a tracked local repository and a remote one, or the statement that one side has
// no counterpart. Keyed by `id`: the local repoID when there is a local side, else the remote id.
struct RepositoryMapping {
    using Kind = RepositoryMappingKind;

    QString id;
    std::optional<QString> localRepoID;
    std::optional<QString> remoteRepoID;
    std::optional<QString> accountID;
    Kind kind = Kind::mapped;
    double confidence = 0.0; // 0 to 1
    bool confirmedByUser = false;
    QDateTime createdAt;

    // A confidence that is not finite marks the writer failed (JsonWriter::ok()), and with it the file.
    void toJson(JsonWriter& w) const;
    static RepositoryMapping fromJson(JsonIn& in);
};
