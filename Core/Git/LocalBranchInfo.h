#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One local branch as git reports it. Held in memory only.
struct LocalBranchInfo {
    QString name;                    // short name, e.g. main or feature/x
    std::optional<QString> upstream; // short upstream name, e.g. origin/main
    qint64 ahead = 0;                // commits on the branch that its upstream lacks
    qint64 behind = 0;               // commits on the upstream that the branch lacks
    std::optional<QString> lastSha;
    std::optional<QDateTime> lastDate; // committer date of the tip

    bool operator==(const LocalBranchInfo&) const = default;
};
