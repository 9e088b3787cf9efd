/*
 * Writes a WorkSession as a JSON object with its eight fields in alphabetical key order and reads
 * it back, every key being required. fromJson starts from a copy of one shared blank record rather
 * than a fresh one. It then overwrites each field as readObject reports the field's key by index.
 */
#include "WorkSession.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void WorkSession::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("confidence", confidence);
    w.field("endedAt", endedAt);
    w.field("estimatedSeconds", estimatedSeconds);
    w.field("id", id);
    w.field("isOpen", isOpen);
    w.field("repoID", repoID);
    w.field("source", source);
    w.field("startedAt", startedAt);
    w.endObject();
}

WorkSession WorkSession::fromJson(JsonIn& in)
{
    // Enumerator order must track the keys array below, since the callback receives the array
    // index.
    enum { Confidence, EndedAt, EstimatedSeconds, Id, IsOpen, RepoID, Source, StartedAt };
    static constexpr std::array<JsonKey, 8> keys{{
        {"confidence", KeyRule::Required},
        {"endedAt", KeyRule::Required},
        {"estimatedSeconds", KeyRule::Required},
        {"id", KeyRule::Required},
        {"isOpen", KeyRule::Required},
        {"repoID", KeyRule::Required},
        {"source", KeyRule::Required},
        {"startedAt", KeyRule::Required},
    }};
    // A copy of one blank record: a new one would draw a random id (a system call) that the file's
    // id then replaces.
    static const WorkSession blank;
    // The static is constructed once, on the first call, so only that call pays for createUuid.
    WorkSession s = blank;
    in.readObject("WorkSession", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Confidence:
            s.confidence = v.enumValue<WorkSessionConfidence>();
            break;
        case EndedAt:
            s.endedAt = v.date();
            break;
        case EstimatedSeconds:
            s.estimatedSeconds = v.integer();
            break;
        case Id:
            // The id is parsed as a UUID, unlike the string ids of the other records, and replaces
            // the blank's id.
            s.id = v.uuid();
            break;
        case IsOpen:
            s.isOpen = v.boolean();
            break;
        case RepoID:
            s.repoID = v.sharedString();
            break;
        case Source:
            s.source = v.enumValue<WorkSessionSource>();
            break;
        case StartedAt:
            s.startedAt = v.date();
            break;
        }
    });
    return s;
}
