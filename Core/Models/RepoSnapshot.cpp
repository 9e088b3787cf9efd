/*
 * Classifies the outcome of a repository scan and converts scan records to and from JSON. A scan
 * failure is stored as plain text in error, and each error builder starts its text with a fixed
 * prefix. isTimedOut, isFolderMissing and isUnread sort a stored error only by which prefix it
 * begins with. isSynced combines the changed-file total, ahead and behind, and whether any error
 * is present. GitFileCounts is written nested under "files" and read back by its own fromJson.
 */
#include "RepoSnapshot.h"

#include "Models/CommitRecord.h"
#include "Util/CappedText.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

// Example: no changed files, ahead 0 and behind 2 gives false. So does ahead -1, because any
// nonzero count fails, and so does an error of any text, known prefix or not.
bool RepoSnapshot::isSynced() const
{
    if (files.total() > 0)
        return false;
    if (ahead != 0 || behind != 0)
        return false;
    return !error.has_value();
}

namespace {
// These prefixes are what the classifiers match. Errors are written out with the snapshot, so
// rewording a prefix would stop errors saved under the old words from being recognised when they
// are read back.
const QString missingFolderPrefix = QStringLiteral("Folder missing: ");
const QString notAFolderPrefix = QStringLiteral("Not a folder: ");
const QString timedOutPrefix = QStringLiteral("git did not answer within ");
const QString notReadPrefix = QStringLiteral("git could not read this repository: ");
const QString pathTooLongPrefix = QStringLiteral("Path too long: ");
// Only isUnread matches this prefix; no builder in this file produces text with it.
const QString notScannedPrefix = QStringLiteral("Not scanned: ");
const QString undecodableNamePrefix = QStringLiteral("Folder name not readable: ");
} // namespace

// Example: "/src/app" gives "Folder missing: /src/app was moved or deleted." followed by the fixed
// sentence. isFolderMissing recognises the result by its prefix.
QString RepoSnapshot::missingFolderError(const QString& path)
{
    return missingFolderPrefix + path +
           QStringLiteral(" was moved or deleted. Tarnwick keeps the repository and "
                          "scans it again once the folder is back.");
}

QString RepoSnapshot::notAFolderError(const QString& path)
{
    return notAFolderPrefix + path +
           QStringLiteral(" is a file now, where the repository's folder was. Tarnwick keeps "
                          "the repository and scans it again once the folder is back.");
}

// The prefix is joined outside arg, so only the path fills %1. isFolderMissing does not match this
// prefix, while isUnread does.
QString RepoSnapshot::undecodableNameError(const QString& path)
{
    return undecodableNamePrefix +
           QStringLiteral("%1 is there, but its name is not valid UTF-8, so Tarnwick "
                          "cannot scan it under any name it can keep. Rename the folder to track it.")
               .arg(path);
}

// Example: 30 gives text beginning "git did not answer within 30 s (timed out)", which isTimedOut
// recognises by its prefix.
QString RepoSnapshot::timedOutError(double seconds)
{
    return timedOutPrefix + QStringLiteral("%1 s (timed out); this repository is skipped for this scan").arg(seconds);
}

// False when error is absent; otherwise true exactly when the text starts with the time-out
// prefix.
bool RepoSnapshot::isTimedOut() const
{
    return error && error->startsWith(timedOutPrefix);
}

QString RepoSnapshot::notReadError(const QString& reason)
{
    return notReadPrefix + reason + QStringLiteral(" (this repository is skipped for this scan)");
}

QString RepoSnapshot::pathTooLongError(const QString& reason)
{
    return pathTooLongPrefix + reason +
           QStringLiteral(". Tarnwick keeps the repository; move it to a shorter path to scan it.");
}

// True for a time-out, a missing folder or one a file replaced, an unreadable repository, a path
// too long, a "Not scanned" error, or an undecodable folder name. An error with any other text
// makes isSynced false but leaves isUnread false.
bool RepoSnapshot::isUnread() const
{
    if (isTimedOut() || isFolderMissing())
        return true;
    return error && (error->startsWith(notReadPrefix) || error->startsWith(pathTooLongPrefix) ||
                     error->startsWith(notScannedPrefix) || error->startsWith(undecodableNamePrefix));
}

bool RepoSnapshot::isFolderMissing() const
{
    return error && (error->startsWith(missingFolderPrefix) || error->startsWith(notAFolderPrefix));
}

void GitFileCounts::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("deleted", deleted);
    w.field("modified", modified);
    w.field("renamed", renamed);
    w.field("staged", staged);
    w.field("untracked", untracked);
    w.endObject();
}

// All five counts are required, so a files object lacking any of them does not read; the zero
// defaults never stand in for a missing count.
GitFileCounts GitFileCounts::fromJson(JsonIn& in)
{
    enum { Deleted, Modified, Renamed, Staged, Untracked };
    static constexpr std::array<JsonKey, 5> keys{{
        {"deleted", KeyRule::Required},
        {"modified", KeyRule::Required},
        {"renamed", KeyRule::Required},
        {"staged", KeyRule::Required},
        {"untracked", KeyRule::Required},
    }};
    GitFileCounts c;
    in.readObject("GitFileCounts", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Deleted:
            c.deleted = v.integer();
            break;
        case Modified:
            c.modified = v.integer();
            break;
        case Renamed:
            c.renamed = v.integer();
            break;
        case Staged:
            c.staged = v.integer();
            break;
        case Untracked:
            c.untracked = v.integer();
            break;
        }
    });
    return c;
}

void RepoSnapshot::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("ahead", ahead);
    w.field("behind", behind);
    w.field("branch", branch);
    w.field("capturedAt", capturedAt);
    w.field("commitsToday", commitsToday);
    w.field("error", error);
    w.record("files", files);
    w.field("hasUpstream", hasUpstream);
    w.field("id", id);
    w.field("isDetachedHead", isDetachedHead);
    w.field("lastCommitAt", lastCommitAt);
    w.field("lastCommitMessage", lastCommitMessage);
    w.field("lastCommitSha", lastCommitSha);
    w.field("lastWorkingTreeChangeAt", lastWorkingTreeChangeAt);
    w.field("remoteURL", remoteURL);
    w.field("repoID", repoID);
    w.endObject();
}

RepoSnapshot RepoSnapshot::fromJson(JsonIn& in)
{
    enum {
        Ahead,
        Behind,
        Branch,
        CapturedAt,
        CommitsToday,
        Error,
        Files,
        HasUpstream,
        Id,
        IsDetachedHead,
        LastCommitAt,
        LastCommitMessage,
        LastCommitSha,
        LastWorkingTreeChangeAt,
        RemoteURL,
        RepoID
    };
    // error, the three last-commit fields, lastWorkingTreeChangeAt and remoteURL are optional and
    // stay absent when missing. Every other key, the nested files object included, is required.
    static constexpr std::array<JsonKey, 16> keys{{
        {"ahead", KeyRule::Required},
        {"behind", KeyRule::Required},
        {"branch", KeyRule::Required},
        {"capturedAt", KeyRule::Required},
        {"commitsToday", KeyRule::Required},
        {"error", KeyRule::Optional},
        {"files", KeyRule::Required},
        {"hasUpstream", KeyRule::Required},
        {"id", KeyRule::Required},
        {"isDetachedHead", KeyRule::Required},
        {"lastCommitAt", KeyRule::Optional},
        {"lastCommitMessage", KeyRule::Optional},
        {"lastCommitSha", KeyRule::Optional},
        {"lastWorkingTreeChangeAt", KeyRule::Optional},
        {"remoteURL", KeyRule::Optional},
        {"repoID", KeyRule::Required},
    }};
    // A copy of one blank record: a new one would draw a random id (a system call) that the file's
    // id then replaces.
    static const RepoSnapshot blank;
    RepoSnapshot s = blank;
    in.readObject("RepoSnapshot", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Ahead:
            s.ahead = v.integer();
            break;
        case Behind:
            s.behind = v.integer();
            break;
        case Branch:
            s.branch = v.sharedString();
            break;
        case CapturedAt:
            s.capturedAt = v.date();
            break;
        case CommitsToday:
            s.commitsToday = v.integer();
            break;
        case Error:
            s.error = v.string();
            break;
        case Files:
            s.files = GitFileCounts::fromJson(v);
            break;
        case HasUpstream:
            s.hasUpstream = v.boolean();
            break;
        case Id:
            s.id = v.uuid();
            break;
        case IsDetachedHead:
            s.isDetachedHead = v.boolean();
            break;
        case LastCommitAt:
            s.lastCommitAt = v.date();
            break;
        case LastCommitMessage:
            // The message is held to CommitRecord::textLimit by CappedText::capped as it is read.
            // toJson writes back whatever text the record holds.
            s.lastCommitMessage = CappedText::capped(v.string(), CommitRecord::textLimit);
            break;
        case LastCommitSha:
            s.lastCommitSha = v.string();
            break;
        case LastWorkingTreeChangeAt:
            s.lastWorkingTreeChangeAt = v.date();
            break;
        case RemoteURL:
            s.remoteURL = v.string();
            break;
        case RepoID:
            s.repoID = v.sharedString();
            break;
        }
    });
    return s;
}
