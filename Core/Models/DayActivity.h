#pragma once

#include <QString>
#include <QStringList>

class JsonIn;
class JsonWriter;

// One repository's totals for one day, recomputed whole by the activity aggregator.
struct DayActivity {
    QString repoID;
    QString dateKey; // "yyyy-MM-dd"
    qint64 commitCount = 0;
    qint64 estimatedSeconds = 0;
    qint64 filesTouched = 0;
    bool pushed = false;
    QStringList branchesTouched; // no duplicates, ascending
    // Raw status texts, not RepoStatus values: a text naming no status must survive a read and a
    // write, so an older or newer file never fails over a status this build does not know.
    QStringList statuses;

    // repoID + "@" + dateKey: the store keeps one day activity per id.
    QString id() const { return repoID + QLatin1Char('@') + dateKey; }

    void toJson(JsonWriter& w) const;
    static DayActivity fromJson(JsonIn& in);
};
