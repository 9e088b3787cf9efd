#pragma once

#include "Models/RepoConfig.h"

#include <QHash>
#include <QString>

#include <vector>

// The configured repositories with tracking on, by id. Only for the duration of one call: it
// points into the list it was built from.
class TrackedRepos {
public:
    explicit TrackedRepos(const std::vector<RepoConfig>& configs);

    // The tracked configuration with that id, or null. Should two tracked configurations share an
    // id, the first in configuration order is the one that counts.
    const RepoConfig* find(const QString& repoID) const { return m_byID.value(repoID, nullptr); }

    // The configuration's displayName when present, else its name.
    static QString displayName(const RepoConfig& config) { return config.displayName.value_or(config.name); }

private:
    QHash<QString, const RepoConfig*> m_byID;
};
