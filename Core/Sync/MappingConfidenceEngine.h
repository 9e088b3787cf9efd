#pragma once

#include "Models/LocalProjectMatch.h"
#include "Models/MappingCandidate.h"
#include "Models/RemoteRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The score of one local folder against one remote repository: 0 with no evidence, else one of
// 100, 90, 80, 70, 60, 40 with exactly one line explaining it.
struct MappingScore {
    qint64 confidence = 0;
    QStringList evidence;

    bool operator==(const MappingScore&) const = default;
};

// Scores local folders as homes of a remote repository for the agent's mapping proposals. A value
// without state; every function is pure.
struct MappingConfidenceEngine {
    // Every folder that scores above 0, at most one candidate per path (its best score), highest
    // confidence first and equal ones by path in code-point order. No cap, no other threshold.
    static QList<MappingCandidate> candidates(const RemoteRepository& remote, const QList<LocalProjectMatch>& matches);

    // The first rung of the evidence ladder the folder reaches; signals never add up.
    static MappingScore score(const RemoteRepository& remote, const LocalProjectMatch& local);

private:
    static QStringList tokens(const QString& s);
    static QString normalize(const QString& s);
    static bool similar(const QString& a, const QString& b);
    static bool titleSimilar(const std::optional<QString>& title, const RemoteRepository& remote);
};
