/*
 * Declares the inferred-facts record for one repository and its JSON pair, with JsonIn and
 * JsonWriter only forward-declared, so includers need not pull in the reader and writer headers.
 */
#pragma once

#include "Models/RepoConfigPriority.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class JsonIn;
class JsonWriter;

// Facts inferred about one tracked repository, keyed by `repoID`.
struct ProjectMetadata {
    QString repoID;
    std::optional<QString> projectType;
    QStringList stack;
    std::optional<QString> category;
    std::optional<RepoConfigPriority> priority;
    std::optional<QString> summary;
    std::optional<QString> nextAction;
    QDateTime inferredAt;

    void toJson(JsonWriter& w) const;
    static ProjectMetadata fromJson(JsonIn& in);
};
