/*
 * Converts GitHub inventory records, RemoteRepository and RemoteBranch, to and from JSON, and
 * builds a repository's identity string. Each toJson writes its keys in alphabetical order, the
 * same order as the key table its fromJson hands to JsonIn::readObject. The readObject callback
 * receives a number that the code matches against a local enum laid out in that table's order, and
 * sets the matching field. A record starts default-built, so any member whose key is not read
 * keeps its default value.
 */
#include "RemoteRepository.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

// The parts are joined as given, with ':' after the account and '/' after the owner: account "a1",
// owner "octo" and name "tools" give "a1:octo/tools".
QString RemoteRepository::makeID(const QString& accountID, const QString& owner, const QString& name)
{
    return accountID + QLatin1Char(':') + owner + QLatin1Char('/') + name;
}

void RemoteRepository::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("accountID", accountID);
    w.field("cloneURL", cloneURL);
    w.field("defaultBranch", defaultBranch);
    w.field("description", description);
    w.field("fullName", fullName);
    w.field("htmlURL", htmlURL);
    w.field("id", id);
    w.field("isArchived", isArchived);
    w.field("isFork", isFork);
    w.field("isPrivate", isPrivate);
    w.field("language", language);
    w.field("lastSyncedAt", lastSyncedAt);
    w.field("name", name);
    w.field("owner", owner);
    w.field("pushedAt", pushedAt);
    w.field("sshURL", sshURL);
    w.field("updatedAt", updatedAt);
    w.endObject();
}

RemoteRepository RemoteRepository::fromJson(JsonIn& in)
{
    // The enumerators must stay in the same order as the entries of keys below, since the
    // callback's key is compared against them. If one list were reordered without the other, a
    // key's value would land in another field.
    enum {
        AccountID,
        CloneURL,
        DefaultBranch,
        Description,
        FullName,
        HtmlURL,
        Id,
        IsArchived,
        IsFork,
        IsPrivate,
        Language,
        LastSyncedAt,
        Name,
        Owner,
        PushedAt,
        SshURL,
        UpdatedAt
    };
    // Four keys are optional here: description, language, pushedAt and updatedAt. They match the
    // std::optional members, which stay absent when their key is missing. defaultBranch is
    // required, and nothing in this reader fills in "main" for it.
    static constexpr std::array<JsonKey, 17> keys{{
        {"accountID", KeyRule::Required},
        {"cloneURL", KeyRule::Required},
        {"defaultBranch", KeyRule::Required},
        {"description", KeyRule::Optional},
        {"fullName", KeyRule::Required},
        {"htmlURL", KeyRule::Required},
        {"id", KeyRule::Required},
        {"isArchived", KeyRule::Required},
        {"isFork", KeyRule::Required},
        {"isPrivate", KeyRule::Required},
        {"language", KeyRule::Optional},
        {"lastSyncedAt", KeyRule::Required},
        {"name", KeyRule::Required},
        {"owner", KeyRule::Required},
        {"pushedAt", KeyRule::Optional},
        {"sshURL", KeyRule::Required},
        {"updatedAt", KeyRule::Optional},
    }};
    RemoteRepository r;
    in.readObject("RemoteRepository", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case AccountID:
            r.accountID = v.string();
            break;
        case CloneURL:
            r.cloneURL = v.string();
            break;
        case DefaultBranch:
            r.defaultBranch = v.string();
            break;
        case Description:
            r.description = v.string();
            break;
        case FullName:
            r.fullName = v.string();
            break;
        case HtmlURL:
            r.htmlURL = v.string();
            break;
        case Id:
            // The stored id is taken as written; it is not rebuilt from accountID, owner and name
            // with makeID.
            r.id = v.string();
            break;
        case IsArchived:
            r.isArchived = v.boolean();
            break;
        case IsFork:
            r.isFork = v.boolean();
            break;
        case IsPrivate:
            r.isPrivate = v.boolean();
            break;
        case Language:
            r.language = v.string();
            break;
        case LastSyncedAt:
            r.lastSyncedAt = v.date();
            break;
        case Name:
            r.name = v.string();
            break;
        case Owner:
            r.owner = v.string();
            break;
        case PushedAt:
            r.pushedAt = v.date();
            break;
        case SshURL:
            r.sshURL = v.string();
            break;
        case UpdatedAt:
            r.updatedAt = v.date();
            break;
        }
    });
    return r;
}

void RemoteBranch::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("lastCommitDate", lastCommitDate);
    w.field("lastCommitSha", lastCommitSha);
    w.field("name", name);
    w.endObject();
}

// Only name is required, so a branch written without commit details reads back with lastCommitSha
// and lastCommitDate absent.
RemoteBranch RemoteBranch::fromJson(JsonIn& in)
{
    enum { LastCommitDate, LastCommitSha, Name };
    static constexpr std::array<JsonKey, 3> keys{{
        {"lastCommitDate", KeyRule::Optional},
        {"lastCommitSha", KeyRule::Optional},
        {"name", KeyRule::Required},
    }};
    RemoteBranch b;
    in.readObject("RemoteBranch", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case LastCommitDate:
            b.lastCommitDate = v.date();
            break;
        case LastCommitSha:
            b.lastCommitSha = v.string();
            break;
        case Name:
            b.name = v.string();
            break;
        }
    });
    return b;
}
