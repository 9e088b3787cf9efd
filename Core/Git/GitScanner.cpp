#include "GitScanner.h"

#include "Git/GitCommand.h"
#include "Git/GitParsing.h"
#include "Git/RepoPath.h"
#include "Sync/RepoMapper.h"
#include "Util/IsoDate.h"
#include "Util/Log.h"
#include "Util/PathHelpers.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace {

// Time-outs in seconds, per command.
constexpr double shortTimeout = 15;
constexpr double statusTimeout = 30;
constexpr double countTimeout = 20;
constexpr double listTimeout = 20;
constexpr double branchCountTimeout = 15;
constexpr double logTimeout = 30;
constexpr double containsTimeout = 10;

QString arg(const char* text)
{
    return QString::fromLatin1(text);
}

QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}

RepoSnapshot errorSnapshot(const QString& repoID, const QDateTime& now, const QString& message)
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = now;
    s.error = message;
    return s;
}

std::optional<QDateTime> modificationTime(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

QString GitScanner::sinceText(const QDateTime& date)
{
    return IsoDate::formatText(date);
}

RepoSnapshot GitScanner::scan(const QString& path, bool ignoreUntracked) const
{
    return scan(path, ignoreUntracked, QDateTime::currentDateTimeUtc());
}

RepoSnapshot GitScanner::scan(const QString& path, bool ignoreUntracked, const QDateTime& now) const
{
    const QString repoID = RepoPath::canonical(path);

    if (const auto file = GitCommand::irregularRepositoryFile(path)) {
        qCInfo(Log::app).noquote() << "Not scanning" << repoID << "because" << *file << "is not a regular file";
        return errorSnapshot(repoID, now, QStringLiteral("Not scanned: %1 is not a regular file").arg(*file));
    }

    const ShellResult inside = GitCommand::run(path, {arg("rev-parse"), arg("--is-inside-work-tree")}, shortTimeout);
    if (inside.exitCode != 0 || inside.stdoutText.trimmed() != QLatin1String("true")) {
        const QString message = firstCharacters(inside.stderrText.trimmed(), 200);
        return errorSnapshot(repoID, now, message.isEmpty() ? QStringLiteral("Not a git working tree") : message);
    }

    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = now;

    const ShellResult branch = GitCommand::run(path, {arg("branch"), arg("--show-current")}, shortTimeout);
    if (branch.exitCode == 0)
        s.branch = branch.stdoutText.trimmed();

    const ShellResult remote = GitCommand::run(path, {arg("remote"), arg("get-url"), arg("origin")}, shortTimeout);
    if (remote.exitCode == 0 && !remote.stdoutText.trimmed().isEmpty())
        s.remoteURL = RepoMapper::withoutCredentials(remote.stdoutText.trimmed());

    s.hasUpstream =
        GitCommand::run(path, {arg("rev-parse"), arg("--abbrev-ref"), arg("--symbolic-full-name"), arg("@{u}")},
                        shortTimeout)
            .exitCode == 0;

    QStringList statusArgs{arg("status"), arg("--porcelain=v1")};
    if (ignoreUntracked)
        statusArgs.append(arg("--untracked-files=no"));
    const GitCommand::StatusGuard guard = GitCommand::statusGuard(path);
    if (!guard.entersSubmodules)
        statusArgs.append(arg("--ignore-submodules=dirty"));
    const ShellResult status =
        guard.complete ? GitCommand::run(path, guard.options, statusArgs, statusTimeout) : ShellResult{};
    if (status.exitCode == 0) {
        s.files = GitParsing::fileCounts(status.stdoutText, ignoreUntracked);
        s.lastWorkingTreeChangeAt = newestChangeMtime(status.stdoutText, path, now);
    }

    if (s.hasUpstream) {
        const ShellResult counts = GitCommand::run(
            path, {arg("rev-list"), arg("--left-right"), arg("--count"), arg("@{u}...HEAD")}, countTimeout);
        if (counts.exitCode == 0) {
            const auto ab = GitParsing::aheadBehind(counts.stdoutText);
            s.ahead = ab.ahead;
            s.behind = ab.behind;
        }
    }

    // "Today" is the user's local day; git is given its start as a UTC instant.
    const QDateTime midnight = now.toLocalTime().date().startOfDay();
    const ShellResult today = GitCommand::run(
        path, {arg("log"), QStringLiteral("--since=") + sinceText(midnight), arg("--pretty=%H")}, countTimeout);
    if (today.exitCode == 0)
        s.commitsToday = GitParsing::nonEmptyLines(today.stdoutText).size();

    // A subject holding "|" survives: the sha and the strict date cannot hold one, and the subject
    // is the last part.
    const ShellResult last = GitCommand::run(path, {arg("log"), arg("-1"), arg("--pretty=%H|%aI|%s")}, shortTimeout);
    if (last.exitCode == 0) {
        const QString text = last.stdoutText.trimmed();
        const QStringList parts = text.isEmpty() ? QStringList{} : GitParsing::splitFirst(text, u'|', 3);
        if (parts.size() == 3 && !parts[0].isEmpty()) {
            s.lastCommitSha = parts[0];
            s.lastCommitAt = GitParsing::parseISODate(parts[1]);
            s.lastCommitMessage = parts[2];
        }
    }

    s.isDetachedHead = s.branch.isEmpty();
    return s;
}

QList<CommitRecord> GitScanner::commitsSince(const QString& path, const QDateTime& since) const
{
    return logCommits(path, sinceText(since));
}

QList<CommitRecord> GitScanner::logCommits(const QString& path, const QString& sinceArg,
                                           const std::optional<QString>& branch) const
{
    const QString repoID = RepoPath::canonical(path);
    if (GitCommand::irregularRepositoryFile(path))
        return {}; // scan() has said so
    const bool hasBranch = branch && !branch->isEmpty();
    QStringList args{arg("log"), QStringLiteral("--since=") + sinceArg, arg(GitParsing::commitListFormat)};
    if (hasBranch) {
        // A branch name is a revision, never an option, and never a file that happens to share
        // its name.
        args << arg("--end-of-options") << *branch << arg("--");
    }
    const ShellResult log = GitCommand::run(path, args, logTimeout);
    if (log.exitCode != 0)
        return {};

    QList<CommitRecord> commits = GitParsing::commits(log.stdoutText, repoID, hasBranch ? *branch : QString());
    // One git process per commit, so long lists go untested rather than slowing every scan.
    if (commits.isEmpty() || commits.size() > localOnlyTestLimit)
        return commits;
    for (CommitRecord& c : commits) {
        const ShellResult contains =
            GitCommand::run(path, {arg("branch"), arg("-r"), arg("--contains"), c.sha}, containsTimeout);
        if (contains.exitCode == 0)
            c.isLocalOnly = contains.stdoutText.trimmed().isEmpty();
    }
    return commits;
}

QList<LocalBranchInfo> GitScanner::localBranches(const QString& path) const
{
    if (GitCommand::irregularRepositoryFile(path))
        return {}; // scan() has said so
    const ShellResult refs = GitCommand::run(
        path,
        {arg("for-each-ref"),
         arg("--format=%(refname:short)%00%(upstream:short)%00%(objectname)%00%(committerdate:iso-strict)"),
         arg("refs/heads")},
        listTimeout);
    if (refs.exitCode != 0)
        return {};

    QList<LocalBranchInfo> branches;
    for (QStringView line : GitParsing::nonEmptyLines(refs.stdoutText)) {
        const QStringList fields = GitParsing::splitFirst(line.toString(), QChar(u'\0'), 4);
        if (fields.size() != 4)
            continue;
        LocalBranchInfo b;
        b.name = fields[0];
        if (!fields[1].isEmpty())
            b.upstream = fields[1];
        if (!fields[2].isEmpty())
            b.lastSha = fields[2];
        b.lastDate = GitParsing::parseISODate(fields[3]);
        if (b.upstream) {
            // The upstream goes on the left: its own commits are counted first, as "behind".
            const ShellResult counts =
                GitCommand::run(path,
                                {arg("rev-list"), arg("--left-right"), arg("--count"), arg("--end-of-options"),
                                 *b.upstream + QStringLiteral("...") + b.name, arg("--")},
                                branchCountTimeout);
            if (counts.exitCode == 0) {
                const auto ab = GitParsing::aheadBehind(counts.stdoutText);
                b.ahead = ab.ahead;
                b.behind = ab.behind;
            }
        }
        branches.append(std::move(b));
    }
    return branches;
}

std::optional<QDateTime> GitScanner::newestChangeMtime(const QString& porcelain, const QString& repoRoot,
                                                       const QDateTime& now)
{
    const QString root = PathHelpers::expandTilde(repoRoot);
    std::optional<QDateTime> newest;
    for (QStringView line : GitParsing::nonEmptyLines(porcelain)) {
        if (line.size() < 4)
            continue;
        QString rest = line.mid(3).toString();
        const qsizetype arrow = rest.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            rest = rest.mid(arrow + 4);
        const QString relative = unquotePorcelainPath(rest);
        if (relative.isEmpty())
            continue;
        const auto mtime = modificationTime(root + QLatin1Char('/') + relative);
        if (!mtime || *mtime > now)
            continue;
        if (!newest || *mtime > *newest)
            newest = mtime;
    }
    return newest;
}

QString GitScanner::unquotePorcelainPath(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    const QString trimmed = text.mid(start, end - start);
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}
