#include "GitScanner.h"

#include "Git/GitCommand.h"
#include "Git/GitDirectory.h"
#include "Git/GitParsing.h"
#include "Git/GitRemoteURL.h"
#include "Git/RepoPath.h"
#include "Sync/RepoMapper.h"
#include "Util/CappedText.h"
#include "Util/IsoDate.h"
#include "Util/Log.h"
#include "Util/PathHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace {

// Time-outs in seconds, per command.
constexpr double shortTimeout = 15;
constexpr double statusTimeout = 30;
constexpr double countTimeout = 20;
constexpr double scanListTimeout = 20;
constexpr double scanLogTimeout = 30;

QString arg(const char* text)
{
    return QString::fromLatin1(text);
}

QString firstGraphemes(const QString& text, int count)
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

// The git commands of one scan, run one after another in one repository. A command that timed out
// leaves every figure of the scan in doubt: whatever stalled it (a lock, a file that never ends, a
// disk that does not answer) stalls its neighbours too, so the scan reports the time-out instead of
// the zeros and absences the failed steps would give.
struct ScanSteps {
    QString path;
    std::optional<double> timedOutAfter;

    ShellResult run(const QStringList& args, double timeout) { return run({}, args, timeout); }
    ShellResult run(const QStringList& options, const QStringList& args, double timeout)
    {
        return record(GitCommand::run(path, options, args, timeout), timeout);
    }
    // A listing of commits: each field (a name, an e-mail, a subject) is read cut to its limit.
    ShellResult list(const QStringList& args, double timeout)
    {
        return record(GitCommand::run(path, {}, args, timeout, GitParsing::commitFieldLimit), timeout);
    }
    // One line of at most `limit` bytes (with its line feed): git is stopped past it.
    ShellResult line(const QStringList& args, double timeout, qsizetype limit)
    {
        return record(GitCommand::run(path, {}, args, timeout, 0, limit + 1), timeout);
    }
    ShellResult record(ShellResult result, double timeout)
    {
        if (result.timedOut && !timedOutAfter)
            timedOutAfter = timeout;
        return result;
    }
};

// git's complaint about a repository it could only partly read, as the scan reports it.
QString gitLogFailure(const ShellResult& result)
{
    const QString message = firstGraphemes(result.stderrText.trimmed(), 200);
    return message.isEmpty() ? QStringLiteral("git log failed with exit code %1").arg(result.exitCode) : message;
}

// What a "log" printed: all of it when git succeeded; when git stopped part way (an object it
// cannot read, such as a damaged or missing parent), the records printed before, with git's
// complaint. None when git printed nothing it finished, or timed out.
struct LogRead {
    std::optional<QString> output;
    std::optional<QString> error;
};

LogRead readLog(const ShellResult& result)
{
    if (result.timedOut)
        return {};
    if (result.exitCode == 0)
        return {result.stdoutText, std::nullopt};
    return {result.stdoutText, gitLogFailure(result)};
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

namespace {

QDateTime startOfLocalDay(const QDateTime& now)
{
    // "Today" is the user's local day; git is given its start as a UTC instant.
    return now.toLocalTime().date().startOfDay();
}

} // namespace

std::optional<std::optional<QString>> GitScanner::originURL(const QString& path,
                                                            const QList<GitCommand::ConfigEntry>& config)
{
    std::optional<QString> url;
    bool hasURL = false;
    bool describesOrigin = false;
    struct Rewrite {
        QString base;
        QString insteadOf;
    };
    QList<Rewrite> rewrites;
    QStringList bases;
    for (const GitCommand::ConfigEntry& entry : config) {
        describesOrigin = describesOrigin || entry.key.startsWith(QLatin1String("remote.origin."));
        if (entry.key == QLatin1String("remote.origin.url")) {
            if (!hasURL && !entry.value)
                return std::nullopt;
            if (!hasURL)
                url = entry.value;
            hasURL = true;
        } else if (entry.key.startsWith(QLatin1String("url.")) && entry.key.endsWith(QLatin1String(".insteadof"))) {
            if (!entry.value)
                return std::nullopt;
            const QString base = entry.key.mid(4, entry.key.size() - 4 - 10);
            if (!bases.contains(base))
                bases.append(base);
            rewrites.append({base, *entry.value});
        }
    }
    if (!hasURL) {
        // A remote without URL has its name for one; remotes can also live in files of the git
        // folder, read only by git.
        const auto folders = GitDirectory::resolve(path);
        if (describesOrigin || !folders)
            return std::nullopt;
        const QString common = QFile::decodeName(folders->commonDir);
        if (QFile::exists(common + QStringLiteral("/remotes/origin")) ||
            QFile::exists(common + QStringLiteral("/branches/origin")))
            return std::nullopt;
        return std::optional<QString>();
    }
    // git keeps the first of equally long matches, in the order the bases first appeared.
    const Rewrite* longest = nullptr;
    for (const QString& base : bases) {
        for (const Rewrite& r : rewrites) {
            if (r.base == base && url->startsWith(r.insteadOf) &&
                (!longest || longest->insteadOf.size() < r.insteadOf.size()))
                longest = &r;
        }
    }
    QString result = longest ? longest->base + url->mid(longest->insteadOf.size()) : *url;
    result = result.trimmed();
    if (result.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(result);
}

namespace {

bool hasRemoteURLs(const QList<GitCommand::ConfigEntry>& config)
{
    for (const GitCommand::ConfigEntry& entry : config) {
        if (entry.key.startsWith(QLatin1String("remote.")) && entry.key.endsWith(QLatin1String(".url")))
            return true;
    }
    return false;
}

// Marks the commits no remote-tracking branch holds as local-only, with one git process for the
// whole list. Lists longer than the limit are left untested.
void markLocalOnly(ScanSteps& steps, QList<CommitRecord>& commits, bool mayHaveRemoteBranches)
{
    if (commits.isEmpty() || commits.size() > GitScanner::localOnlyTestLimit)
        return;
    if (!mayHaveRemoteBranches) {
        // No remote configured: usually no remote-tracking branch either, which one cheap look
        // confirms; then every commit is local-only.
        const ShellResult any = steps.run(
            {arg("for-each-ref"), arg("--count=1"), arg("--format=%(refname)"), arg("refs/remotes")}, scanListTimeout);
        if (any.exitCode != 0)
            return;
        if (any.stdoutText.trimmed().isEmpty()) {
            for (CommitRecord& c : commits)
                c.isLocalOnly = true;
            return;
        }
    }
    QStringList args{arg("rev-list")};
    for (const CommitRecord& c : commits)
        args.append(c.sha);
    args << arg("--not") << arg("--remotes");
    const ShellResult notOnRemotes = steps.run(args, scanListTimeout);
    if (notOnRemotes.exitCode != 0)
        return;
    const QList<QStringView> lines = GitParsing::nonEmptyLines(notOnRemotes.stdoutText);
    QSet<QStringView> local(lines.begin(), lines.end());
    for (CommitRecord& c : commits)
        c.isLocalOnly = local.contains(QStringView(c.sha));
}

// The origin's URL as the snapshot keeps it, or why it is not kept: one past the bound is never
// stored or shown, whole or in part.
struct OriginRead {
    std::optional<QString> url;
    std::optional<QString> refused;
};

OriginRead originRead(const QString& url, const QString& repoID)
{
    if (GitRemoteURL::isTooLong(url)) {
        const QString why = QStringLiteral("remote.origin.url not read: ") + GitRemoteURL::tooLongProblem();
        qCInfo(Log::app).noquote() << repoID << why;
        return {std::nullopt, why};
    }
    return {RepoMapper::withoutCredentials(url), std::nullopt};
}

// "remote get-url origin", read to the longest URL a snapshot keeps and a byte more.
OriginRead originFromGit(ScanSteps& steps, const QString& repoID)
{
    const ShellResult remote =
        steps.line({arg("remote"), arg("get-url"), arg("origin")}, shortTimeout, GitRemoteURL::readLimit);
    if (remote.outputCut)
        return originRead(remote.stdoutText, repoID);
    if (remote.exitCode != 0 || remote.stdoutText.trimmed().isEmpty())
        return {};
    return originRead(remote.stdoutText.trimmed(), repoID);
}

// The last commit's three fields from "log -1", and its committer time (what --since compares).
std::optional<qint64> readLastCommit(ScanSteps& steps, RepoSnapshot& s)
{
    // Separated by NULs, which no field can hold, so that the subject is a field of its own and is
    // read cut as the listings cut it.
    const ShellResult last =
        steps.list({arg("log"), arg("-1"), arg("--pretty=tformat:%ct%x00%H%x00%aI%x00%s")}, shortTimeout);
    if (last.exitCode != 0)
        return std::nullopt;
    const QString text = last.stdoutText.trimmed();
    const QStringList parts = text.isEmpty() ? QStringList{} : GitParsing::splitFirst(text, QChar(u'\0'), 4);
    if (parts.size() != 4 || parts[1].isEmpty())
        return std::nullopt;
    s.lastCommitSha = parts[1];
    s.lastCommitAt = GitParsing::parseISODate(parts[2]);
    s.lastCommitMessage = CappedText::capped(parts[3], GitParsing::commitFieldLimit);
    bool ok = false;
    const qint64 committed = parts[0].toLongLong(&ok);
    return ok ? std::optional<qint64>(committed) : std::nullopt;
}

// Whether HEAD's reflog says it last moved to `head` before `dayStart`: then HEAD was most likely
// committed before today too. Only a guess that orders the questions; git's answers decide.
bool headMovedBefore(const QString& path, const QString& head, const QDateTime& dayStart)
{
    const auto folders = GitDirectory::resolve(path);
    const auto entry = folders ? GitDirectory::lastHeadMove(*folders) : std::nullopt;
    return entry && entry->newOid == head.toLatin1() && entry->seconds < dayStart.toSecsSinceEpoch();
}

// hasUpstream, ahead and behind from git's own answers, one command each.
void readUpstream(ScanSteps& steps, RepoSnapshot& s)
{
    s.hasUpstream =
        steps.run({arg("rev-parse"), arg("--abbrev-ref"), arg("--symbolic-full-name"), arg("@{u}")}, shortTimeout)
            .exitCode == 0;
    if (!s.hasUpstream)
        return;
    const ShellResult counts =
        steps.run({arg("rev-list"), arg("--left-right"), arg("--count"), arg("@{u}...HEAD")}, countTimeout);
    if (counts.exitCode == 0) {
        const auto ab = GitParsing::aheadBehind(counts.stdoutText);
        s.ahead = ab.ahead;
        s.behind = ab.behind;
    }
}

QStringList statusArguments(bool ignoreUntracked, const GitCommand::StatusGuard& guard, bool versionTwo)
{
    QStringList args{arg("status")};
    if (versionTwo)
        args << arg("--porcelain=v2") << arg("--branch") << arg("-z") << arg("--ahead-behind");
    else
        args << arg("--porcelain=v1");
    if (ignoreUntracked)
        args.append(arg("--untracked-files=no"));
    if (!guard.entersSubmodules)
        args.append(arg("--ignore-submodules=dirty"));
    return args;
}

} // namespace

RepoSnapshot GitScanner::scan(const QString& path, bool ignoreUntracked) const
{
    return scan(path, ignoreUntracked, QDateTime::currentDateTimeUtc());
}

RepoSnapshot GitScanner::scan(const QString& path, bool ignoreUntracked, const QDateTime& now) const
{
    return scanWithCommits(path, ignoreUntracked, now, startOfLocalDay(now)).snapshot;
}

namespace {

// Today's commits as every screen and report counts them: by the day a commit records as its own
// (its author date, the one the commit list stores), not by when it was last rewritten. git's
// --since goes by the committer date, so a commit cherry-picked or rebased today from an older one
// is listed, yet belongs to the day it was written.
qint64 authoredSince(const QString& commitList, const QDateTime& dayStart)
{
    const QList<CommitRecord> listed = GitParsing::commits(commitList, QString(), QString());
    return std::count_if(listed.cbegin(), listed.cend(),
                         [&](const CommitRecord& c) { return c.committedAt >= dayStart; });
}

// The snapshot asked of git one question per command, for the repositories whose status cannot
// be read in one go.
// `unread` is set when git could not read the folder as a repository at all.
RepoSnapshot scanByStep(ScanSteps& steps, bool ignoreUntracked, const QDateTime& now,
                        const GitCommand::StatusGuard& guard, bool& unread)
{
    const QString& path = steps.path;
    const QString repoID = RepoPath::canonical(path);
    const ShellResult inside = steps.run({arg("rev-parse"), arg("--is-inside-work-tree")}, shortTimeout);
    if (inside.timedOut)
        return errorSnapshot(repoID, now, RepoSnapshot::timedOutError(shortTimeout));
    if (inside.exitCode != 0 || inside.stdoutText.trimmed() != QLatin1String("true")) {
        // git answering "false" (a git folder, a bare repository) has read it, and its history.
        unread = inside.exitCode != 0;
        const QString message = firstGraphemes(inside.stderrText.trimmed(), 200);
        return errorSnapshot(repoID, now, message.isEmpty() ? QStringLiteral("Not a git working tree") : message);
    }

    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = now;

    const ShellResult branch = steps.run({arg("branch"), arg("--show-current")}, shortTimeout);
    if (branch.exitCode == 0)
        s.branch = branch.stdoutText.trimmed();

    const OriginRead origin = originFromGit(steps, repoID);
    s.remoteURL = origin.url;

    RepoSnapshot upstream;
    readUpstream(steps, upstream);
    s.hasUpstream = upstream.hasUpstream;

    const ShellResult status =
        guard.complete ? steps.run(guard.options, statusArguments(ignoreUntracked, guard, false), statusTimeout)
                       : ShellResult{};
    if (status.exitCode == 0) {
        s.files = GitParsing::fileCounts(status.stdoutText, ignoreUntracked);
        s.lastWorkingTreeChangeAt = GitScanner::newestChangeMtime(status.stdoutText, path, now);
    }
    s.ahead = upstream.ahead;
    s.behind = upstream.behind;

    const QDateTime dayStart = startOfLocalDay(now);
    const LogRead today = readLog(steps.run(
        {arg("log"), QStringLiteral("--since=") + GitScanner::sinceText(dayStart), arg(GitParsing::commitListFormat)},
        countTimeout));
    if (today.output)
        s.commitsToday = authoredSince(*today.output, dayStart);
    readLastCommit(steps, s);
    // An unborn branch has no log to read, which is no fault of the repository.
    if (s.lastCommitSha)
        s.error = today.error;
    if (!s.error)
        s.error = origin.refused;
    s.isDetachedHead = s.branch.isEmpty();
    return s;
}

} // namespace

GitScanner::RepoScan GitScanner::scanWithCommits(const QString& path, bool ignoreUntracked, const QDateTime& now,
                                                 const QDateTime& commitsSince) const
{
    const QString repoID = RepoPath::canonical(path);
    RepoScan result;
    // Past the kernel's bounds every look at the folder fails as if it were not there.
    if (const auto tooLong = PathHelpers::tooLongForTheSystem(PathHelpers::expandTilde(path))) {
        result.snapshot = errorSnapshot(repoID, now, RepoSnapshot::pathTooLongError(*tooLong));
        return result;
    }
    const QFileInfo folder(PathHelpers::expandTilde(path));
    if (!folder.exists()) {
        result.snapshot = errorSnapshot(repoID, now,
                                        RepoPath::undecodableOrigin(path) ? RepoSnapshot::undecodableNameError(path)
                                                                          : RepoSnapshot::missingFolderError(path));
        return result;
    }
    // git would only fail to enter it ("Not a directory"), which reads as if the repository had
    // nothing to show; a file in the folder's place leaves it as unread as a deleted folder.
    if (!folder.isDir()) {
        result.snapshot = errorSnapshot(repoID, now, RepoSnapshot::notAFolderError(path));
        return result;
    }
    if (const auto file = GitCommand::irregularRepositoryFile(path)) {
        qCInfo(Log::app).noquote() << "Not scanning" << repoID << "because" << *file << "is not a regular file";
        result.snapshot =
            errorSnapshot(repoID, now, QStringLiteral("Not scanned: %1 is not a regular file").arg(*file));
        return result;
    }
    const auto timedOut = [&](double seconds) {
        qCInfo(Log::app).noquote() << "Not scanning" << repoID << "because git did not answer within" << seconds << "s";
        RepoScan stalled;
        stalled.snapshot = errorSnapshot(repoID, now, RepoSnapshot::timedOutError(seconds));
        stalled.timedOut = true;
        return stalled;
    };

    // The common case takes four git processes: the settings, one status for the branch, its
    // upstream and the files, one log for today's commits (the last commit is usually the first
    // of them), and one rev-list for which of those no remote holds. The odd cases ask git the
    // long way, one question per command.
    std::optional<double> configTimedOut;
    const std::optional<QList<GitCommand::ConfigEntry>> config = GitCommand::readScanConfig(path, &configTimedOut);
    // Every other git command would wait the same way on whatever blocked this one: the scan of
    // this repository ends here rather than hold its slot for each of their time-outs.
    if (configTimedOut)
        return timedOut(*configTimedOut);
    ScanSteps steps{path, std::nullopt};
    const GitCommand::StatusGuard guard = config ? GitCommand::statusGuard(path, *config) : GitCommand::StatusGuard{};
    const ShellResult status =
        guard.complete ? steps.run(guard.options, statusArguments(ignoreUntracked, guard, true), statusTimeout)
                       : ShellResult{};
    if (steps.timedOutAfter)
        return timedOut(*steps.timedOutAfter);
    if (status.exitCode != 0) {
        result.snapshot = scanByStep(steps, ignoreUntracked, now, guard, result.unread);
        if (steps.timedOutAfter)
            return timedOut(*steps.timedOutAfter);
        if (result.unread) {
            qCInfo(Log::app).noquote() << "Not scanning" << repoID
                                       << "because git could not read it:" << *result.snapshot.error;
            return result;
        }
        result.commits = logCommits(path, sinceText(commitsSince));
        return result;
    }

    RepoSnapshot& s = result.snapshot;
    s.repoID = repoID;
    s.capturedAt = now;
    const GitParsing::BranchStatus branch = GitParsing::branchStatus(status.stdoutText);
    if (branch.head != QLatin1String("(detached)"))
        s.branch = branch.head;
    if (branch.aheadBehind) {
        s.hasUpstream = true;
        s.ahead = branch.aheadBehind->ahead;
        s.behind = branch.aheadBehind->behind;
    } else if (branch.upstream) {
        readUpstream(steps, s); // gone, or the branch is unborn
    }
    s.files = GitParsing::fileCounts(branch.porcelainV1, ignoreUntracked);
    s.lastWorkingTreeChangeAt = newestChangeMtime(branch.porcelainV1, path, now);

    const auto url = originURL(path, *config);
    const OriginRead origin = !url ? originFromGit(steps, repoID) : *url ? originRead(**url, repoID) : OriginRead{};
    s.remoteURL = origin.url;

    const QDateTime dayStart = startOfLocalDay(now);
    const QString todayText = sinceText(dayStart);
    const bool unborn = branch.oid == QLatin1String("(initial)");
    std::optional<QString> todayLog;
    bool lastCommitRead = false;
    if (!unborn && headMovedBefore(path, branch.oid, dayStart)) {
        // Most repositories saw no commit today. git's --since walk starts at HEAD and stops at
        // every commit older than the day, so HEAD committed before today means an empty list:
        // "log -1" alone then answers both questions.
        if (const auto committed = readLastCommit(steps, s)) {
            lastCommitRead = true;
            if (*committed < dayStart.toSecsSinceEpoch())
                todayLog = QString();
        }
    }
    if (!unborn && !todayLog) {
        // A repository git can only partly read (a damaged or missing older object) still gives
        // today's newest commits: they are kept, and the snapshot says what went wrong.
        LogRead log = readLog(steps.list(
            {arg("log"), QStringLiteral("--since=") + todayText, arg(GitParsing::commitListFormat)}, scanLogTimeout));
        todayLog = std::move(log.output);
        s.error = std::move(log.error);
    }
    const QList<QStringView> todayLines = todayLog ? GitParsing::nonEmptyLines(*todayLog) : QList<QStringView>{};
    s.commitsToday = todayLog ? authoredSince(*todayLog, dayStart) : 0;

    // HEAD heads today's list when it was made today; its fields are those "log -1" would print.
    const QStringList newest =
        todayLines.isEmpty() ? QStringList{} : GitParsing::splitFirst(todayLines.first().toString(), QChar(u'\0'), 6);
    if (lastCommitRead) {
        // "log -1" has filled them in.
    } else if (newest.size() == 6 && newest[0] == branch.oid) {
        s.lastCommitSha = newest[0];
        s.lastCommitAt = GitParsing::parseISODate(newest[4]);
        // As the trimmed output of "log -1" gives it.
        QString subject = newest[5];
        while (!subject.isEmpty() && subject.back().isSpace())
            subject.chop(1);
        s.lastCommitMessage = CappedText::capped(subject, GitParsing::commitFieldLimit);
    } else if (!unborn) {
        readLastCommit(steps, s);
    }
    s.isDetachedHead = s.branch.isEmpty();

    if (unborn) {
        result.commits = {};
    } else if (sinceText(commitsSince) == todayText) {
        if (todayLog) {
            result.commits = GitParsing::commits(*todayLog, repoID, QString());
            markLocalOnly(steps, result.commits, hasRemoteURLs(*config));
        }
    } else {
        result.commits = logCommits(path, sinceText(commitsSince));
    }
    if (steps.timedOutAfter)
        return timedOut(*steps.timedOutAfter);
    // The repository's other figures stand; the snapshot says what it left out.
    if (!s.error)
        s.error = origin.refused;
    return result;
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
    ScanSteps steps{path, std::nullopt};
    // What git printed before it stopped on an object it could not read is still history.
    const LogRead log = readLog(steps.list(args, scanLogTimeout));
    if (!log.output)
        return {};

    QList<CommitRecord> commits = GitParsing::commits(*log.output, repoID, hasBranch ? *branch : QString());
    markLocalOnly(steps, commits, true);
    return commits;
}

QList<LocalBranchInfo> GitScanner::localBranches(const QString& path) const
{
    Result<QList<LocalBranchInfo>> read = readLocalBranches(path);
    return read ? std::move(read).value() : QList<LocalBranchInfo>();
}

Result<QList<LocalBranchInfo>> GitScanner::readLocalBranches(const QString& path) const
{
    if (!QFileInfo(PathHelpers::expandTilde(path)).isDir())
        return QList<LocalBranchInfo>();
    if (const auto file = GitCommand::irregularRepositoryFile(path))
        return Result<QList<LocalBranchInfo>>::failure(QStringLiteral("%1 is not a regular file").arg(*file));
    // git counts each branch against its upstream itself: one process for the whole list.
    const ShellResult refs = GitCommand::run(path, {}, branchListArgs(), scanListTimeout, branchFieldLimit);
    if (refs.exitCode != 0)
        return Result<QList<LocalBranchInfo>>::failure(
            GitCommand::failureText(QStringLiteral("for-each-ref"), refs, scanListTimeout));
    QList<LocalBranchInfo> branches = parseBranchList(refs.stdoutText);
    if (branches.size() > branchLimit)
        branches.resize(branchLimit);
    return branches;
}

QStringList GitScanner::branchListArgs()
{
    return {arg("for-each-ref"), QStringLiteral("--count=%1").arg(branchLimit + 1),
            arg("--format=%(refname:short)%00%(upstream:short)%00%(objectname)%00%(committerdate:iso-strict)%00"
                "%(upstream:track,nobracket)"),
            arg("refs/heads")};
}

QList<LocalBranchInfo> GitScanner::parseBranchList(const QString& output)
{
    QList<LocalBranchInfo> branches;
    for (QStringView line : GitParsing::nonEmptyLines(output)) {
        const QStringList fields = GitParsing::splitFirst(line.toString(), QChar(u'\0'), 5);
        if (fields.size() != 5)
            continue;
        LocalBranchInfo b;
        b.name = fields[0];
        if (!fields[1].isEmpty())
            b.upstream = fields[1];
        if (!fields[2].isEmpty())
            b.lastSha = fields[2];
        b.lastDate = GitParsing::parseISODate(fields[3]);
        if (b.upstream) {
            // An upstream that is gone counts nothing.
            const auto ab = GitParsing::trackCounts(fields[4]);
            b.ahead = ab.ahead;
            b.behind = ab.behind;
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
