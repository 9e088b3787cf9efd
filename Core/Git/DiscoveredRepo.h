#pragma once

#include <QString>

#include <optional>

// A git working tree found below a scan folder. Held in memory only; identified by repoID.
struct DiscoveredRepo {
    QString repoID;                   // the resolved absolute path of the working tree; the tracked repository's id
    QString name;                     // last component of that path
    QString localPath;                // the same path as repoID
    std::optional<QString> remoteURL; // URL of the remote named origin
    QString currentBranch;            // empty for a detached HEAD or when git cannot tell
    QString defaultBranch;            // origin's default branch, else the current one, else "main"

    const QString& id() const { return repoID; }

    bool operator==(const DiscoveredRepo&) const = default;
};
