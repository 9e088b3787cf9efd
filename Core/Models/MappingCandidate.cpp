/*
 * Writes and reads a MappingCandidate as a JSON object of four keys, all Required on reading.
 * toJson emits them in the same alphabetical order as the key table, and the unnamed enum turns
 * each key's position in that table into a field for the switch, so the two lists must change
 * together. Unlike the account and preference records, no store for unknown members is passed to
 * readObject.
 */
#include "MappingCandidate.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void MappingCandidate::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("confidence", confidence);
    w.field("evidence", evidence);
    w.field("localPath", localPath);
    w.field("remoteRepoID", remoteRepoID);
    w.endObject();
}

MappingCandidate MappingCandidate::fromJson(JsonIn& in)
{
    // clang-format off
    enum { Confidence, Evidence, LocalPath, RemoteRepoID };
    static constexpr std::array<JsonKey, 4> keys{{
        {"confidence", KeyRule::Required},
        {"evidence", KeyRule::Required},
        {"localPath", KeyRule::Required},
        {"remoteRepoID", KeyRule::Required},
    }};
    MappingCandidate m;
    in.readObject("MappingCandidate", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Confidence: m.confidence = v.integer(); break;
        case Evidence: m.evidence = v.stringList(); break;
        case LocalPath: m.localPath = v.string(); break;
        case RemoteRepoID: m.remoteRepoID = v.string(); break;
        }
    });
    // clang-format on
    return m;
}
