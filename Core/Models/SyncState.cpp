/*
 * Serializes a SyncState as a JSON object and reads one back. toJson emits the twelve fields in
 * alphabetical key order. fromJson lists the same keys with their Required or Optional rule.
 * readObject then runs the switch once for each key present, identified by index, writing into a
 * default-constructed record.
 */
#include "SyncState.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void SyncState::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("accountID", accountID);
    w.field("calculatedAt", calculatedAt);
    w.field("hasRemoteBranch", hasRemoteBranch);
    w.field("hasUpstream", hasUpstream);
    w.field("id", id);
    w.field("lastLocalCommitSha", lastLocalCommitSha);
    w.field("lastRemoteCommitSha", lastRemoteCommitSha);
    w.field("localAhead", localAhead);
    w.field("localBehind", localBehind);
    w.field("remoteRepoID", remoteRepoID);
    w.field("repoID", repoID);
    w.field("status", status);
    w.endObject();
}

SyncState SyncState::fromJson(JsonIn& in)
{
    // clang-format off
    enum { AccountID, CalculatedAt, HasRemoteBranch, HasUpstream, Id, LastLocalCommitSha, LastRemoteCommitSha,
           LocalAhead, LocalBehind, RemoteRepoID, RepoID, StatusKey };
    // The enumerators above follow this array one to one. A new field must go into both at the
    // same position, or every later key would be stored in the wrong member.
    static constexpr std::array<JsonKey, 12> keys{{
        {"accountID", KeyRule::Optional},
        {"calculatedAt", KeyRule::Required},
        {"hasRemoteBranch", KeyRule::Required},
        {"hasUpstream", KeyRule::Required},
        {"id", KeyRule::Required},
        {"lastLocalCommitSha", KeyRule::Optional},
        {"lastRemoteCommitSha", KeyRule::Optional},
        {"localAhead", KeyRule::Required},
        {"localBehind", KeyRule::Required},
        {"remoteRepoID", KeyRule::Optional},
        {"repoID", KeyRule::Optional},
        {"status", KeyRule::Required},
    }};
    // An optional key missing from the file leaves its member as nullopt.
    SyncState s;
    in.readObject("SyncState", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case AccountID: s.accountID = v.string(); break;
        case CalculatedAt: s.calculatedAt = v.date(); break;
        case HasRemoteBranch: s.hasRemoteBranch = v.boolean(); break;
        case HasUpstream: s.hasUpstream = v.boolean(); break;
        case Id: s.id = v.string(); break;
        case LastLocalCommitSha: s.lastLocalCommitSha = v.string(); break;
        case LastRemoteCommitSha: s.lastRemoteCommitSha = v.string(); break;
        // The ahead and behind counts are read as integers into qint64 fields.
        case LocalAhead: s.localAhead = v.integer(); break;
        case LocalBehind: s.localBehind = v.integer(); break;
        case RemoteRepoID: s.remoteRepoID = v.string(); break;
        case RepoID: s.repoID = v.string(); break;
        // The enumerator is StatusKey, not Status, because a local Status would hide the Status
        // alias used by enumValue<Status>() in this member function.
        case StatusKey: s.status = v.enumValue<Status>(); break;
        }
    });
    // clang-format on
    return s;
}
