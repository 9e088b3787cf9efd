#pragma once

#include <QDateTime>
#include <QString>

class JsonIn;
class JsonWriter;

// The user's journal of one day, identified by its day key. Empty texts are ordinary values and
// are written like any other.
struct DailyJournal {
    QString dateKey; // "yyyy-MM-dd"
    QString manualNotes;
    QString generatedSummary;
    QString blockers;
    QString tomorrowNotes;
    QDateTime createdAt; // later saves keep it
    QDateTime updatedAt;

    void toJson(JsonWriter& w) const;
    static DailyJournal fromJson(JsonIn& in);
};
