/*
 * Writes one commit record as JSON and reads it back, cutting the long texts to textLimit as they
 * come in. Nothing is cut on writing, since the texts were already cut when read from git or from
 * this JSON.
 */
#include "CommitRecord.h"

#include "Util/CappedText.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void CommitRecord::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("authorEmail", authorEmail);
    w.field("authorName", authorName);
    w.field("branch", branch);
    w.field("committedAt", committedAt);
    w.field("deletions", deletions);
    w.field("insertions", insertions);
    w.field("isLocalOnly", isLocalOnly);
    w.field("message", message);
    w.field("repoID", repoID);
    w.field("sha", sha);
    w.field("shortSha", shortSha);
    w.endObject();
}

CommitRecord CommitRecord::fromJson(JsonIn& in)
{
    enum { AuthorEmail, AuthorName, Branch, CommittedAt, Deletions, Insertions, IsLocalOnly, Message, RepoID, Sha,
           ShortSha };
    // insertions and deletions are the only optional keys. A record without them keeps the
    // optionals empty, which is distinct from a stored 0.
    static constexpr std::array<JsonKey, 11> keys{{
        {"authorEmail", KeyRule::Required},
        {"authorName", KeyRule::Required},
        {"branch", KeyRule::Required},
        {"committedAt", KeyRule::Required},
        {"deletions", KeyRule::Optional},
        {"insertions", KeyRule::Optional},
        {"isLocalOnly", KeyRule::Required},
        {"message", KeyRule::Required},
        {"repoID", KeyRule::Required},
        {"sha", KeyRule::Required},
        {"shortSha", KeyRule::Required},
    }};
    CommitRecord c;
    in.readObject("CommitRecord", keys, [&](int key, JsonIn& v) {
        switch (key) {
        // The author name, the e-mail and the message pass through CappedText::capped on every
        // read, so an older record comes back no longer than 4096 UTF-8 bytes. The sha, branch and
        // repoID are never cut.
        case AuthorEmail: c.authorEmail = CappedText::capped(v.sharedString(), textLimit); break;
        case AuthorName: c.authorName = CappedText::capped(v.sharedString(), textLimit); break;
        case Branch: c.branch = v.sharedString(); break;
        case CommittedAt: c.committedAt = v.date(); break;
        case Deletions: c.deletions = v.integer(); break;
        case Insertions: c.insertions = v.integer(); break;
        case IsLocalOnly: c.isLocalOnly = v.boolean(); break;
        case Message: c.message = CappedText::capped(v.string(), textLimit); break;
        case RepoID: c.repoID = v.sharedString(); break;
        case Sha: c.sha = v.string(); break;
        case ShortSha: c.shortSha = v.string(); break;
        }
    });
    return c;
}
