#pragma once

#include "Models/ProjectMetadata.h"
#include "Models/RemoteRepository.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Guesses what a folder holds (project type, technology stack, category, one-line summary) from
// the names of its top-level entries and a few small files, optionally enriched by the GitHub
// repository it is mapped to. Runs no git, stores nothing and never fails; files are read the
// finder's guarded way (no links, no FIFOs or devices, at most the first MiB).
class ProjectMetadataInferer {
public:
    // `repoID` is the remote's id when one is given, else `path` with a leading "~" expanded.
    ProjectMetadata infer(const QString& path, const std::optional<RemoteRepository>& remote,
                          const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};
