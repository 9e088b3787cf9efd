/*
 * Converts a RepositoryMapping to and from a JSON object. toJson writes all eight fields in
 * alphabetical key order. fromJson declares the same keys, each Required or Optional, and fills a
 * default record as readObject passes each key it finds.
 */
#include "RepositoryMapping.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void RepositoryMapping::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("accountID", accountID);
    w.field("confidence", confidence);
    w.field("confirmedByUser", confirmedByUser);
    w.field("createdAt", createdAt);
    w.field("id", id);
    w.field("kind", kind);
    w.field("localRepoID", localRepoID);
    w.field("remoteRepoID", remoteRepoID);
    w.endObject();
}

RepositoryMapping RepositoryMapping::fromJson(JsonIn& in)
{
    // clang-format off
    enum { AccountID, Confidence, ConfirmedByUser, CreatedAt, Id, KindKey, LocalRepoID, RemoteRepoID };
    // Each entry's position must match the enum above, because readObject reports a key by its
    // array index. If accountID, localRepoID or remoteRepoID is absent, it stays an empty
    // optional.
    static constexpr std::array<JsonKey, 8> keys{{
        {"accountID", KeyRule::Optional},
        {"confidence", KeyRule::Required},
        {"confirmedByUser", KeyRule::Required},
        {"createdAt", KeyRule::Required},
        {"id", KeyRule::Required},
        {"kind", KeyRule::Required},
        {"localRepoID", KeyRule::Optional},
        {"remoteRepoID", KeyRule::Optional},
    }};
    RepositoryMapping m;
    in.readObject("RepositoryMapping", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case AccountID: m.accountID = v.string(); break;
        case Confidence: m.confidence = v.number(); break;
        case ConfirmedByUser: m.confirmedByUser = v.boolean(); break;
        case CreatedAt: m.createdAt = v.date(); break;
        case Id: m.id = v.string(); break;
        // The local enumerator is KindKey, not Kind, so that it does not hide the Kind alias that
        // enumValue<Kind>() names here.
        case KindKey: m.kind = v.enumValue<Kind>(); break;
        case LocalRepoID: m.localRepoID = v.string(); break;
        case RemoteRepoID: m.remoteRepoID = v.string(); break;
        }
    });
    // clang-format on
    return m;
}
