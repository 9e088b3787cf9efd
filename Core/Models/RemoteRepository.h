#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One repository of an account's cached GitHub inventory, as the GitHub client listed it.
struct RemoteRepository {
    QString id; // makeID(accountID, owner, name)
    QString accountID;
    QString owner;
    QString name;
    QString fullName;
    QString htmlURL; // empty when GitHub gives none, as are the two clone addresses
    QString sshURL;
    QString cloneURL;
    bool isPrivate = false;
    bool isFork = false;
    bool isArchived = false;
    // The GitHub client fills in "main" when GitHub reports none; the reader supplies nothing.
    QString defaultBranch;
    std::optional<QString> description;
    std::optional<QString> language;
    std::optional<QDateTime> pushedAt;
    std::optional<QDateTime> updatedAt;
    QDateTime lastSyncedAt;

    // accountID + ":" + owner + "/" + name. The account is part of the identity, so one repository
    // listed for two accounts gives two records.
    static QString makeID(const QString& accountID, const QString& owner, const QString& name);

    void toJson(JsonWriter& w) const;
    static RemoteRepository fromJson(JsonIn& in);
};

// One branch of a remote repository. It lives only during a sync; no file holds it.
struct RemoteBranch {
    QString name;
    std::optional<QString> lastCommitSha;
    std::optional<QDateTime> lastCommitDate; // GitHub's branch list gives none

    void toJson(JsonWriter& w) const;
    static RemoteBranch fromJson(JsonIn& in);
};
