/*
 * Writes and reads a ProjectHealthSnapshot as a JSON object whose six keys are all Required on
 * reading. toJson and the key table both list the keys alphabetically, and the unnamed enum gives
 * the switch each key's position in that table, so the table and the enum must change together. No
 * store for unknown members is passed to readObject, so this record keeps no members it does not
 * read.
 */
#include "ProjectHealthSnapshot.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void ProjectHealthSnapshot::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("capturedAt", capturedAt);
    w.field("id", id);
    w.field("reasonsNegative", reasonsNegative);
    w.field("reasonsPositive", reasonsPositive);
    w.field("repoID", repoID);
    w.field("score", score);
    w.endObject();
}

ProjectHealthSnapshot ProjectHealthSnapshot::fromJson(JsonIn& in)
{
    // clang-format off
    enum { CapturedAt, Id, ReasonsNegative, ReasonsPositive, RepoID, Score };
    static constexpr std::array<JsonKey, 6> keys{{
        {"capturedAt", KeyRule::Required},
        {"id", KeyRule::Required},
        {"reasonsNegative", KeyRule::Required},
        {"reasonsPositive", KeyRule::Required},
        {"repoID", KeyRule::Required},
        {"score", KeyRule::Required},
    }};
    ProjectHealthSnapshot h;
    in.readObject("ProjectHealthSnapshot", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case CapturedAt: h.capturedAt = v.date(); break;
        case Id: h.id = v.string(); break;
        case ReasonsNegative: h.reasonsNegative = v.stringList(); break;
        case ReasonsPositive: h.reasonsPositive = v.stringList(); break;
        case RepoID: h.repoID = v.string(); break;
        case Score: h.score = v.integer(); break;
        }
    });
    // clang-format on
    return h;
}
