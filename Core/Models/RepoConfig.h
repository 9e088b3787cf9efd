#pragma once

#include "Models/RepoConfigPriority.h"
#include "Util/JsonKeptMembers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class JsonIn;
class JsonWriter;

// One tracked repository of the configuration. Its identity is `id`, the repoID.
//
// Reading is mixed: "id", "name", "localPath" and "addedAt" are required; every other key may be
// missing or null and then takes the default below (optionals stay absent). A present value of
// the wrong type still fails the record. Nothing is validated.
struct RepoConfig {
    using Priority = RepoConfigPriority;

    QString id;
    QString name;
    std::optional<QString> displayName;
    QString localPath;
    std::optional<QString> remoteURL;
    QString defaultBranch = QStringLiteral("main");
    std::optional<QString> category;
    Priority priority = Priority::normal;
    bool trackingEnabled = true;
    bool ignoreUntracked = false;
    // Overrides ReminderPrefs::staleDirtyAfterDays for this repository when present.
    std::optional<qint64> staleDaysThreshold;
    std::optional<QString> colorHex;
    QDateTime addedAt;
    std::optional<QString> preferredAccountID;
    QStringList aliases;

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    bool operator==(const RepoConfig&) const = default;

    void toJson(JsonWriter& w) const;
    static RepoConfig fromJson(JsonIn& in);
};
