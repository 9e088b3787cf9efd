/*
 * Makes branch ids and writes a branch record as JSON and reads it back. fromJson takes id as
 * stored and does not rebuild it with makeId, so a record keeps whatever id it was written with.
 */
#include "BranchRecord.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

QString BranchRecord::makeId(const QString& repoID, const QString& name, bool isLocal)
{
    // For repoID "r1" and name "main", a local branch gets "r1#main#L" and a remote-only one gets
    // "r1#main#R". Only isLocal picks the suffix, so a branch that is both local and remote ends
    // in "#L".
    return repoID + QLatin1Char('#') + name + (isLocal ? QLatin1String("#L") : QLatin1String("#R"));
}

void BranchRecord::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("aheadCount", aheadCount);
    w.field("behindCount", behindCount);
    w.field("id", id);
    w.field("isLocal", isLocal);
    w.field("isRemote", isRemote);
    w.field("lastCommitDate", lastCommitDate);
    w.field("lastCommitSha", lastCommitSha);
    w.field("lastSyncedAt", lastSyncedAt);
    w.field("name", name);
    w.field("repoID", repoID);
    w.field("upstreamName", upstreamName);
    w.endObject();
}

BranchRecord BranchRecord::fromJson(JsonIn& in)
{
    // clang-format off
    enum { AheadCount, BehindCount, Id, IsLocal, IsRemote, LastCommitDate, LastCommitSha, LastSyncedAt, Name, RepoID,
           UpstreamName };
    // The commit sha, commit date and upstream are optional, so a branch with no commit or no
    // upstream reads with them empty. The counts, flags, names and lastSyncedAt must be present.
    static constexpr std::array<JsonKey, 11> keys{{
        {"aheadCount", KeyRule::Required},
        {"behindCount", KeyRule::Required},
        {"id", KeyRule::Required},
        {"isLocal", KeyRule::Required},
        {"isRemote", KeyRule::Required},
        {"lastCommitDate", KeyRule::Optional},
        {"lastCommitSha", KeyRule::Optional},
        {"lastSyncedAt", KeyRule::Required},
        {"name", KeyRule::Required},
        {"repoID", KeyRule::Required},
        {"upstreamName", KeyRule::Optional},
    }};
    BranchRecord b;
    in.readObject("BranchRecord", keys, [&](int key, JsonIn& v) {
        switch (key) {
        // The ahead and behind counts are taken as whatever integers are stored; no range is
        // checked here.
        case AheadCount: b.aheadCount = v.integer(); break;
        case BehindCount: b.behindCount = v.integer(); break;
        case Id: b.id = v.string(); break;
        case IsLocal: b.isLocal = v.boolean(); break;
        case IsRemote: b.isRemote = v.boolean(); break;
        case LastCommitDate: b.lastCommitDate = v.date(); break;
        case LastCommitSha: b.lastCommitSha = v.string(); break;
        case LastSyncedAt: b.lastSyncedAt = v.date(); break;
        case Name: b.name = v.string(); break;
        case RepoID: b.repoID = v.string(); break;
        case UpstreamName: b.upstreamName = v.string(); break;
        }
    });
    // clang-format on
    return b;
}
