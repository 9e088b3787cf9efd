#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class JsonIn;
class JsonWriter;

// A health score of one repository (0 to 100) with the reasons behind it, keyed by `id` (the repoID).
struct ProjectHealthSnapshot {
    QString id;
    QString repoID;
    qint64 score = 0;
    QStringList reasonsPositive;
    QStringList reasonsNegative;
    QDateTime capturedAt;

    void toJson(JsonWriter& w) const;
    static ProjectHealthSnapshot fromJson(JsonIn& in);
};
