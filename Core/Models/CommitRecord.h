#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One commit of a tracked repository. Its identity is derived, never stored.
struct CommitRecord {
    // The most of one text git gives about a commit (its subject, its author's name and e-mail)
    // that is kept, in UTF-8 bytes, a cut one ending in "…" (CappedText). git's subject is a
    // message's whole first paragraph, so a message of megabytes without a blank line is all
    // subject: read, stored and served whole, it would cost its size at every step. The texts are
    // read from git cut to this, and records stored before are cut to it as they are read.
    static constexpr qsizetype textLimit = 4096;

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
