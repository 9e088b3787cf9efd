#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the local project finder learned about one folder; scored against remote repositories and
// never stored, so it has no JSON form.
struct LocalProjectMatch {
    QString path;
    std::optional<QString> remoteOwnerRepo; // "owner/name" of the origin remote
    std::optional<QString> pkgName;
    std::optional<QString> readmeTitle;
    QStringList recentShas;
    qint64 confidence = 0;
    QStringList evidence;
};
