#pragma once

#include "Models/CommitRecord.h"
#include "Models/RepoSnapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Pure readers of the text git prints. Every function is total: malformed input gives zeros, an
// absent value or skipped lines, never an error. Safe to call from any thread.
namespace GitParsing {

// The commit-list format git is asked for: full sha, short sha, author name, author e-mail,
// author date (strict ISO) and subject, separated by NUL. Git cannot put a NUL into any of these
// fields, so a "|" or any other text in a name or a subject cannot shift the fields.
inline constexpr char commitListFormat[] = "--pretty=tformat:%H%x00%h%x00%an%x00%ae%x00%aI%x00%s";

// Commit listings are read from git with each field cut to this, and every record built from
// git's output is held to it (CommitRecord::textLimit).
inline constexpr qsizetype commitFieldLimit = CommitRecord::textLimit;

struct AheadBehind {
    qint64 ahead = 0;
    qint64 behind = 0;
    bool operator==(const AheadBehind&) const = default;
};

// One CommitRecord per line of `logOutput`, in output order, each stamped with `repoID` and
// `branch`, its author's name and e-mail and its subject cut to commitFieldLimit. A line holding a NUL is read as commitListFormat; any other line as the older
// bar-separated form "%H|%h|%an|%ae|%aI|%s", in which a "|" in the author name shifts the fields.
QList<CommitRecord> commits(const QString& logOutput, const QString& repoID, const QString& branch);

// "rev-list --left-right --count <upstream>...<branch>" prints "<left>\t<right>": the left count
// is what the upstream has and the branch lacks (behind), the right what the branch adds (ahead).
AheadBehind aheadBehind(const QString& output);

// Counts of "status --porcelain=v1" lines. The path part of a line is never looked at.
GitFileCounts fileCounts(const QString& porcelain, bool ignoreUntracked);

// What "status --porcelain=v2 --branch -z" printed.
struct BranchStatus {
    QString oid;                            // "(initial)" on an unborn branch
    QString head;                           // "(detached)" for a detached HEAD
    std::optional<QString> upstream;        // configured, whether or not it still exists
    std::optional<AheadBehind> aheadBehind; // both ends exist and were counted
    QString porcelainV1;                    // the entries as "status --porcelain=v1" prints them
};
BranchStatus branchStatus(const QString& output);

// A path as "status --porcelain=v1" writes it: in double quotes with C escapes when it holds a
// blank, a double quote, a backslash or a control character.
QString porcelainV1Path(const QString& path);

// "%(upstream:track,nobracket)": "ahead 2, behind 1", "ahead 2", "behind 1", "gone" or nothing.
AheadBehind trackCounts(const QString& text);

// git's strict ISO dates with any zone offset or Z, with or without a fraction of a second.
std::optional<QDateTime> parseISODate(const QString& text);

// Cuts `text` at its first maxParts - 1 separators; the last part keeps any further separators.
QStringList splitFirst(const QString& text, QChar separator, int maxParts);

// The non-empty lines of `text`, split at line feeds only. The views point into `text`, so a
// temporary is refused.
QList<QStringView> nonEmptyLines(const QString& text);
QList<QStringView> nonEmptyLines(QString&& text) = delete;

} // namespace GitParsing
