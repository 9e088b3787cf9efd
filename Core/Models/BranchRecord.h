#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One branch of a tracked repository as seen locally, on the remote, or both.
struct BranchRecord {
    QString id;
    QString repoID;
    QString name;
    bool isLocal = false;
    bool isRemote = false;
    std::optional<QString> upstreamName;
    qint64 aheadCount = 0;
    qint64 behindCount = 0;
    std::optional<QString> lastCommitSha;
    std::optional<QDateTime> lastCommitDate;
    QDateTime lastSyncedAt;

    // repoID + "#" + name + "#L" for a branch that exists locally, "#R" for one known only on the
    // remote: the same branch name can then stand for two records without one replacing the other.
    static QString makeId(const QString& repoID, const QString& name, bool isLocal);

    void toJson(JsonWriter& w) const;
    static BranchRecord fromJson(JsonIn& in);
};
