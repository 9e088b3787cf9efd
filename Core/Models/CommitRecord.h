#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One commit of a tracked repository. Its identity is derived, never stored.
struct CommitRecord {
    QString repoID;
    QString sha;
    QString shortSha;
    QString message;
    QString authorName;
    QString authorEmail;
    QDateTime committedAt; // the author date
    QString branch;
    bool isLocalOnly = false;
    std::optional<qint64> insertions;
    std::optional<qint64> deletions;

    // repoID + ":" + sha: the key of the store's commit collection.
    QString id() const { return repoID + QLatin1Char(':') + sha; }

    void toJson(JsonWriter& w) const;
    static CommitRecord fromJson(JsonIn& in);
};
