#pragma once

#include <QString>
#include <QStringList>

class JsonIn;
class JsonWriter;

// A scored local clone for one remote repository. Built in memory for agent replies; no file holds it.
struct MappingCandidate {
    QString remoteRepoID;
    QString localPath;
    qint64 confidence = 0; // 0 to 100
    QStringList evidence;

    // The folder is the identity: two candidates for the same folder are the same candidate.
    const QString& id() const { return localPath; }

    void toJson(JsonWriter& w) const;
    static MappingCandidate fromJson(JsonIn& in);
};
