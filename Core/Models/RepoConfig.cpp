/*
 * Writes one tracked repository's configuration record as JSON and reads it back. Both directions
 * share keptMembers: readObject is given its address and fills it with the members the key table
 * does not name. toJson hands keptMembers to beginObject, so those members are written out again
 * beside the known fields. Known keys are written alphabetically, in the same order as the key
 * table and its enum.
 */
#include "RepoConfig.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void RepoConfig::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("addedAt", addedAt);
    w.field("aliases", aliases);
    w.field("category", category);
    w.field("colorHex", colorHex);
    w.field("defaultBranch", defaultBranch);
    w.field("displayName", displayName);
    w.field("id", id);
    w.field("ignoreUntracked", ignoreUntracked);
    w.field("localPath", localPath);
    w.field("name", name);
    w.field("preferredAccountID", preferredAccountID);
    w.field("priority", priority);
    w.field("remoteURL", remoteURL);
    w.field("staleDaysThreshold", staleDaysThreshold);
    w.field("trackingEnabled", trackingEnabled);
    w.endObject();
}

// Only addedAt, id, localPath and name are required. For any other key left out, the member keeps
// the default of a new RepoConfig, such as defaultBranch "main", priority normal, trackingEnabled
// true and ignoreUntracked false.
RepoConfig RepoConfig::fromJson(JsonIn& in)
{
    enum {
        AddedAt,
        Aliases,
        Category,
        ColorHex,
        DefaultBranch,
        DisplayName,
        Id,
        IgnoreUntracked,
        LocalPath,
        Name,
        PreferredAccountID,
        // This enumerator is named PriorityKey because one called Priority would hide the Priority
        // type alias inside this function. enumValue<Priority> below would then no longer name the
        // enum type.
        PriorityKey,
        RemoteURL,
        StaleDaysThreshold,
        TrackingEnabled
    };
    static constexpr std::array<JsonKey, 15> keys{{
        {"addedAt", KeyRule::Required},
        {"aliases", KeyRule::Optional},
        {"category", KeyRule::Optional},
        {"colorHex", KeyRule::Optional},
        {"defaultBranch", KeyRule::Optional},
        {"displayName", KeyRule::Optional},
        {"id", KeyRule::Required},
        {"ignoreUntracked", KeyRule::Optional},
        {"localPath", KeyRule::Required},
        {"name", KeyRule::Required},
        {"preferredAccountID", KeyRule::Optional},
        {"priority", KeyRule::Optional},
        {"remoteURL", KeyRule::Optional},
        {"staleDaysThreshold", KeyRule::Optional},
        {"trackingEnabled", KeyRule::Optional},
    }};
    RepoConfig r;
    in.readObject(
        "RepoConfig", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case AddedAt:
                r.addedAt = v.date();
                break;
            case Aliases:
                r.aliases = v.stringList();
                break;
            case Category:
                r.category = v.string();
                break;
            case ColorHex:
                r.colorHex = v.string();
                break;
            case DefaultBranch:
                r.defaultBranch = v.string();
                break;
            case DisplayName:
                r.displayName = v.string();
                break;
            case Id:
                r.id = v.string();
                break;
            case IgnoreUntracked:
                r.ignoreUntracked = v.boolean();
                break;
            case LocalPath:
                r.localPath = v.string();
                break;
            case Name:
                r.name = v.string();
                break;
            case PreferredAccountID:
                r.preferredAccountID = v.string();
                break;
            case PriorityKey:
                // The priority's text forms are those listed in EnumTraits<RepoConfigPriority>:
                // "low", "normal" and "high".
                r.priority = v.enumValue<Priority>();
                break;
            case RemoteURL:
                r.remoteURL = v.string();
                break;
            case StaleDaysThreshold:
                // The value is kept as read: a zero or negative day count goes into the override
                // unchanged.
                r.staleDaysThreshold = v.integer();
                break;
            case TrackingEnabled:
                r.trackingEnabled = v.boolean();
                break;
            }
        },
        &r.keptMembers);
    return r;
}
