#pragma once

#include "Util/Saturating.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class JsonIn;
class JsonWriter;

// Changed-file counts of a working tree, as counted from git's status output.
struct GitFileCounts {
    qint64 modified = 0;
    qint64 staged = 0;
    qint64 untracked = 0;
    qint64 deleted = 0;
    qint64 renamed = 0;

    // Held at the largest count rather than wrapping: the counts come from a file a person can edit.
    qint64 total() const
    {
        qint64 sum = modified;
        for (const qint64 count : {staged, untracked, deleted, renamed})
            Saturating::addTo(sum, count);
        return sum;
    }

    bool operator==(const GitFileCounts&) const = default;

    void toJson(JsonWriter& w) const;
    static GitFileCounts fromJson(JsonIn& in);
};

// The state of one tracked repository at one scan.
struct RepoSnapshot {
    QUuid id = QUuid::createUuid();
    QString repoID;
    QDateTime capturedAt;
    QString branch;
    std::optional<QString> remoteURL;
    bool hasUpstream = false;
    GitFileCounts files;
    qint64 ahead = 0;
    qint64 behind = 0;
    qint64 commitsToday = 0;
    std::optional<QString> lastCommitSha;
    std::optional<QString> lastCommitMessage;
    std::optional<QDateTime> lastCommitAt;
    std::optional<QDateTime> lastWorkingTreeChangeAt;
    bool isDetachedHead = false;
    std::optional<QString> error;

    // Nothing changed, nothing to push or pull, and the scan succeeded. Upstream, remote and
    // detached head play no part: a clean repository without a remote counts as synced.
    bool isSynced() const;

    // A remote but no upstream: whatever is committed on the branch has never been pushed, clean or
    // not. Git Alignment files such a repository under "No Upstream".
    bool lacksUpstream() const { return remoteURL.has_value() && !hasUpstream; }

    // The error a scan records when the repository's folder is gone (moved, renamed or deleted).
    // Said in plain words: the runner's own text ("working folder …: No such file or directory")
    // reads like a fault of git. The repository stays configured and scans normally once the
    // folder is back.
    static QString missingFolderError(const QString& path);
    // The error when a file (or anything else that is not a folder) has taken the folder's place:
    // the folder is as gone as a deleted one, and is told apart only in its words.
    static QString notAFolderError(const QString& path);
    // Either of the two: the repository's folder is not there to read.
    bool isFolderMissing() const;
    // The error for a folder that is there but whose name is not valid UTF-8: no path Tarnwick
    // keeps can lead to it, so it is not scanned, and it is not called missing either.
    static QString undecodableNameError(const QString& path);
    // The error a scan records when git did not answer in time: the time-out, not a guess at the
    // cause. The scan keeps the figures the last readable scan found.
    static QString timedOutError(double seconds);
    bool isTimedOut() const;
    // The error when git could not read the folder as a repository at all (its .git removed, the
    // folder emptied, a git that fails every call or cannot be started): `reason` is git's own
    // complaint, or the reason it could not start.
    static QString notReadError(const QString& reason);
    // The error when the repository's path is past what the system opens (`reason` says which bound).
    static QString pathTooLongError(const QString& reason);
    // The scan could not read the repository, for any of the reasons above or one of its own
    // ("Not scanned: ..."): the figures the last readable scan found still stand.
    bool isUnread() const;

    // All sixteen fields, id and capture time included: two scans of an unchanged repository differ.
    bool operator==(const RepoSnapshot&) const = default;

    void toJson(JsonWriter& w) const;
    static RepoSnapshot fromJson(JsonIn& in);
};
