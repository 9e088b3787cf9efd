/*
 * Reads and writes a GitHubAccount as a JSON object, draws ids for new accounts, and merges the
 * unread members of two copies of one account. toJson writes the fields in alphabetical key order
 * and hands keptMembers to beginObject, so members from a file that this code does not read go out
 * again. fromJson gives the reader the key table and the account's keptMembers store to collect
 * such members in. lastProblem is neither written nor read, so an account loaded here starts with
 * it empty.
 */
#include "GitHubAccount.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

QString GitHubAccount::newID()
{
    return JsonWriter::uuidText(QUuid::createUuid());
}

GitHubAccount GitHubAccount::keepingMembersOf(const GitHubAccount& other) const
{
    // Starts from this copy, so every field, lastProblem included, comes from this account; only
    // keptMembers gains entries from other.
    GitHubAccount out = *this;
    // insert() leaves a member this copy holds as it is.
    out.keptMembers.insert(other.keptMembers.begin(), other.keptMembers.end());
    return out;
}

void GitHubAccount::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("authType", authType);
    w.field("avatarURL", avatarURL);
    w.field("displayName", displayName);
    w.field("id", id);
    w.field("keychainRef", keychainRef);
    w.field("lastSyncAt", lastSyncAt);
    w.field("scopesNote", scopesNote);
    w.field("status", status);
    w.field("syncEnabled", syncEnabled);
    w.field("username", username);
    w.endObject();
}

GitHubAccount GitHubAccount::fromJson(JsonIn& in)
{
    // The switch below maps each key's position in `keys` to a field through this enum, so both
    // lists must keep the same order; a reordered entry would store a value in the wrong field.
    enum { AuthType, AvatarURL, DisplayName, Id, KeychainRef, LastSyncAt, ScopesNote, Status, SyncEnabled, Username };
    static constexpr std::array<JsonKey, 10> keys{{
        {"authType", KeyRule::Required},
        {"avatarURL", KeyRule::Optional},
        {"displayName", KeyRule::Required},
        {"id", KeyRule::Required},
        {"keychainRef", KeyRule::Required},
        {"lastSyncAt", KeyRule::Optional},
        {"scopesNote", KeyRule::Optional},
        {"status", KeyRule::Required},
        {"syncEnabled", KeyRule::Required},
        {"username", KeyRule::Required},
    }};
    // Starts from defaults: an absent optional key leaves avatarURL, lastSyncAt or scopesNote
    // empty, and authType, status and syncEnabled are always overwritten because their keys are
    // Required.
    GitHubAccount a;
    in.readObject(
        "GitHubAccount", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case AuthType:
                a.authType = v.enumValue<GitHubAuthType>();
                break;
            case AvatarURL:
                a.avatarURL = v.string();
                break;
            case DisplayName:
                a.displayName = v.string();
                break;
            case Id:
                a.id = v.string();
                break;
            case KeychainRef:
                a.keychainRef = v.string();
                break;
            case LastSyncAt:
                a.lastSyncAt = v.date();
                break;
            case ScopesNote:
                a.scopesNote = v.string();
                break;
            case Status:
                a.status = v.enumValue<GitHubAccountStatus>();
                break;
            case SyncEnabled:
                a.syncEnabled = v.boolean();
                break;
            case Username:
                a.username = v.string();
                break;
            }
        },
        &a.keptMembers);
    return a;
}
