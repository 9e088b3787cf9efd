/*
 * Writes one day's journal as a JSON object and reads it back. The keys go out in alphabetical
 * order, the same order as the read table and its enum, which the switch matches by position.
 */
#include "DailyJournal.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void DailyJournal::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("blockers", blockers);
    w.field("createdAt", createdAt);
    w.field("dateKey", dateKey);
    w.field("generatedSummary", generatedSummary);
    w.field("manualNotes", manualNotes);
    w.field("tomorrowNotes", tomorrowNotes);
    w.field("updatedAt", updatedAt);
    w.endObject();
}

DailyJournal DailyJournal::fromJson(JsonIn& in)
{
    enum { Blockers, CreatedAt, DateKey, GeneratedSummary, ManualNotes, TomorrowNotes, UpdatedAt };
    // All seven keys are required, even the note texts, because an empty text is written as an
    // ordinary value. A journal without one of them does not read with a default.
    static constexpr std::array<JsonKey, 7> keys{{
        {"blockers", KeyRule::Required},
        {"createdAt", KeyRule::Required},
        {"dateKey", KeyRule::Required},
        {"generatedSummary", KeyRule::Required},
        {"manualNotes", KeyRule::Required},
        {"tomorrowNotes", KeyRule::Required},
        {"updatedAt", KeyRule::Required},
    }};
    DailyJournal j;
    in.readObject("DailyJournal", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Blockers:
            j.blockers = v.string();
            break;
        case CreatedAt:
            j.createdAt = v.date();
            break;
        case DateKey:
            // The day key is kept as text; its "yyyy-MM-dd" form is not checked here.
            j.dateKey = v.string();
            break;
        case GeneratedSummary:
            j.generatedSummary = v.string();
            break;
        case ManualNotes:
            j.manualNotes = v.string();
            break;
        case TomorrowNotes:
            j.tomorrowNotes = v.string();
            break;
        case UpdatedAt:
            j.updatedAt = v.date();
            break;
        }
    });
    return j;
}
