/*
 * Writes and reads a raised reminder as a JSON object. id, kind, message and triggeredAt are
 * Required; repoID and resolvedAt may be absent, which leaves a reminder about no single
 * repository or one still unresolved. The id is read as a UUID, and repoID through the reader's
 * sharedString.
 */
#include "ReminderEvent.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void ReminderEvent::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("kind", kind);
    w.field("message", message);
    w.field("repoID", repoID);
    w.field("resolvedAt", resolvedAt);
    w.field("triggeredAt", triggeredAt);
    w.endObject();
}

ReminderEvent ReminderEvent::fromJson(JsonIn& in)
{
    enum { Id, Kind, Message, RepoID, ResolvedAt, TriggeredAt };
    static constexpr std::array<JsonKey, 6> keys{{
        {"id", KeyRule::Required},
        {"kind", KeyRule::Required},
        {"message", KeyRule::Required},
        {"repoID", KeyRule::Optional},
        {"resolvedAt", KeyRule::Optional},
        {"triggeredAt", KeyRule::Required},
    }};
    // A copy of one blank record: a new one would draw a random id (a system call) that the file's
    // id then replaces.
    static const ReminderEvent blank;
    // The copy also takes the blank's unset repoID and resolvedAt, so each optional key that is
    // absent from the file keeps that field empty.
    ReminderEvent r = blank;
    in.readObject("ReminderEvent", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Id:
            r.id = v.uuid();
            break;
        case Kind:
            r.kind = v.enumValue<ReminderKind>();
            break;
        case Message:
            r.message = v.string();
            break;
        case RepoID:
            r.repoID = v.sharedString();
            break;
        case ResolvedAt:
            r.resolvedAt = v.date();
            break;
        case TriggeredAt:
            r.triggeredAt = v.date();
            break;
        }
    });
    return r;
}
