// The git read tools (status, remotes, branches, commits of any working tree inside the allowed
// roots) and the lookup of a remote repository an agent names.
#include "AgentGit.h"
#include "AgentRows.h"
#include "AgentService.h"
#include "Git/GitCommand.h"
#include "Git/GitParsing.h"
#include "Git/GitScanner.h"
#include "SafeGitRunner.h"
#include "Services/Store.h"
#include "Sync/RepoMapper.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr double readTimeout = 15;
constexpr double logTimeout = 20;
constexpr qint64 defaultCommitLimit = 20;
constexpr qint64 maxCommitLimit = 200;
// The most "remote -v" may print: two lines per remote.
constexpr qsizetype remoteListLimit = 4 * 1024 * 1024;

// "origin\thttps://github.com/o/r.git (fetch)" lines into one row per remote, in order of first
// appearance. Credentials in a URL stay out of the answer: the agent gets the address only.
AgentJSON::Array remoteRows(const QString& output)
{
    struct Urls {
        std::optional<QString> fetch;
        std::optional<QString> push;
    };
    QStringList names;
    QHash<QString, Urls> table;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression blanks(QStringLiteral("[\\t ]"));
    for (const QString& line : output.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        const QString& name = fields[0];
        const QString url = RepoMapper::withoutCredentials(fields[1]);
        if (!table.contains(name))
            names.append(name);
        Urls& urls = table[name];
        if (fields.size() > 2 && fields[2].contains(QLatin1String("push")))
            urls.push = url;
        else
            urls.fetch = url;
    }
    AgentJSON::Array rows;
    for (const QString& name : std::as_const(names)) {
        const Urls& urls = table[name];
        const std::optional<OwnerRepo> ownerRepo =
            RepoMapper::ownerRepo(urls.fetch.value_or(urls.push.value_or(QString())));
        const std::optional<QString> owned =
            ownerRepo ? std::optional<QString>(ownerRepo->owner + QLatin1Char('/') + ownerRepo->name) : std::nullopt;
        rows.push_back(AgentJSON::Object{
            {"name", AgentJSON(name)},
            {"fetchURL", AgentRows::text(urls.fetch)},
            {"pushURL", AgentRows::text(urls.push)},
            {"ownerRepo", AgentRows::text(owned)},
        });
    }
    return rows;
}

AgentJSON::Array statusRows(const QString& output)
{
    AgentJSON::Array rows;
    for (QStringView line : GitParsing::nonEmptyLines(output)) {
        if (line.size() < 4)
            continue;
        rows.push_back(AgentJSON::Object{{"status", AgentJSON(line.left(2).toString())},
                                         {"path", AgentJSON(line.mid(3).toString())}});
    }
    return rows;
}

} // namespace

std::optional<AgentResult> AgentService::executeGitReadTools(const QString& tool, const AgentArgs& args,
                                                             const AppConfig& config)
{
    static const QStringList tools{QStringLiteral("read_git_status"), QStringLiteral("read_git_remote"),
                                   QStringLiteral("read_git_branches"), QStringLiteral("read_git_commits")};
    if (!tools.contains(tool))
        return std::nullopt;

    // The pipeline has required the path and checked it against the allowed roots.
    const QString path = AgentArgsRead::string(args, "path", AgentArgsRead::Mistyped::absent).value_or(QString());
    const auto notARepo = [&] {
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("not a git repo"), QStringLiteral("error"),
                    QStringLiteral("not a git repo"));
    };
    // A command that did not succeed, said as what it was: never an empty list.
    const auto gitError = [&](const QString& command, const ShellResult& run, double timeout) {
        const QString why = GitCommand::failureText(command, run, timeout);
        return fail(tool, args, QStringLiteral("error"), why, QStringLiteral("error"), why);
    };
    // "not a git repo" is what git says of the folder: a folder that is none, a git folder with no
    // work tree, a branch with no commit yet. Anything else (a time-out, an object the file boundary
    // denies) is said as what it is.
    const auto failed = [&](const QString& command, const ShellResult& run, double timeout) {
        static const QRegularExpression notARepository(
            QStringLiteral("not a git repository|must be run in a work tree|does not have any commits yet|"
                           "bad default revision 'HEAD'"));
        return !run.timedOut && run.stderrText.contains(notARepository) ? notARepo() : gitError(command, run, timeout);
    };
    // Found once for the call: every command below is one git process in that repository.
    const AgentGit::Preparation repository =
        AgentGit::prepare(path, config.agent.allowedRoots, AgentGit::Reach::local, readTimeout);
    switch (repository.verdict) {
    case AgentGit::Verdict::ready:
        break;
    case AgentGit::Verdict::outside:
        // The path lies inside the roots, but git would have left them.
        return fail(tool, args, QStringLiteral("not_in_allowed_root"),
                    QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"), QStringLiteral("denied"),
                    QStringLiteral("path outside allowedRoots"));
    case AgentGit::Verdict::refused: {
        // Nothing ran: the repository's configuration names a program git would start on its own.
        const QString key = repository.refusedKey.value_or(QString());
        return fail(tool, args, QStringLiteral("dangerous_blocked"),
                    QStringLiteral("refusing git in a repository whose configuration names its own program: ") + key,
                    QStringLiteral("blocked"), QStringLiteral("repository configuration names ") + key);
    }
    case AgentGit::Verdict::notARepository:
        return notARepo();
    case AgentGit::Verdict::failed: {
        // A repository whose configuration git cannot read (an include cycle, a file it would wait
        // on) is still a repository: what git could not read is said.
        const ShellResult& failure = repository.failure;
        QString why = SafeGitRunner::withFolderPaths(
            (failure.stderrText.trimmed().isEmpty() ? failure.stdoutText : failure.stderrText).trimmed(),
            repository.prepared);
        if (!failure.timedOut && !why.contains(QLatin1String("configuration")))
            why = QStringLiteral("git cannot read the repository's configuration: ") + why;
        return fail(tool, args, QStringLiteral("error"), why, QStringLiteral("error"), why);
    }
    case AgentGit::Verdict::notOwnFolders: // judged for a command that reaches a remote only
        return notARepo();
    case AgentGit::Verdict::notOwned: {
        // A repository of another user is no less a repository: git's reason says what to do.
        const QString why =
            (repository.failure.stderrText.isEmpty() ? repository.failure.stdoutText : repository.failure.stderrText)
                .trimmed();
        return fail(tool, args, QStringLiteral("error"), why, QStringLiteral("error"), why);
    }
    case AgentGit::Verdict::tooLarge: {
        const QString why = repository.failure.stderrText.trimmed();
        return fail(tool, args, QStringLiteral("error"), why, QStringLiteral("error"), why);
    }
    }
    const auto git = [&](const QStringList& gitArgs, double timeout, qsizetype stdoutLimit = -1,
                         qsizetype fieldLimit = 0) {
        return AgentGit::run(repository.prepared, gitArgs, timeout, stdoutLimit, fieldLimit);
    };
    AgentJSON::Object reply{{"path", AgentJSON(path)}};

    if (tool == QLatin1String("read_git_status")) {
        // A submodule's own configuration is one nobody vetted: its commit is compared, nothing of
        // it is started (a dirty check would run git, and its filters and fsmonitor, inside it).
        const ShellResult run = git(
            {QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("--ignore-submodules=dirty")},
            readTimeout);
        if (run.exitCode != 0)
            return failed(QStringLiteral("status"), run, readTimeout);
        const GitFileCounts counts = GitParsing::fileCounts(run.stdoutText, false);
        reply.emplace("files", statusRows(run.stdoutText));
        reply.emplace("modified", AgentJSON(counts.modified));
        reply.emplace("staged", AgentJSON(counts.staged));
        reply.emplace("untracked", AgentJSON(counts.untracked));
    } else if (tool == QLatin1String("read_git_remote")) {
        // Every URL past GitRemoteURL::maxBytes is answered by its length only, so no list of them
        // needs to be read beyond a bound either.
        const ShellResult run = git({QStringLiteral("remote"), QStringLiteral("-v")}, readTimeout, remoteListLimit);
        if (run.outputCut) {
            const QString why = QStringLiteral("git remote printed more than %1 MiB").arg(remoteListLimit >> 20);
            return fail(tool, args, QStringLiteral("error"), why, QStringLiteral("error"), why);
        }
        if (run.exitCode != 0)
            return failed(QStringLiteral("remote"), run, readTimeout);
        reply.emplace("remotes", remoteRows(run.stdoutText));
    } else if (tool == QLatin1String("read_git_branches")) {
        // Branches are read in a working tree only: not in a bare repository, nor inside a git folder.
        if (repository.prepared.location.workTree.isEmpty())
            return notARepo();
        const ShellResult list = git(GitScanner::branchListArgs(), logTimeout, -1, GitScanner::branchFieldLimit);
        // The folder was found to be a repository: a listing that fails there is no list of no branches.
        if (list.exitCode != 0)
            return gitError(QStringLiteral("for-each-ref"), list, logTimeout);
        QList<LocalBranchInfo> branches = GitScanner::parseBranchList(list.stdoutText);
        // The first ones by name, and a word that there are more.
        if (branches.size() > GitScanner::branchLimit) {
            branches.resize(GitScanner::branchLimit);
            reply.emplace("truncated", AgentJSON(true));
        }
        AgentJSON::Array rows;
        for (const LocalBranchInfo& b : std::as_const(branches))
            rows.push_back(AgentJSON::Object{{"name", AgentJSON(b.name)},
                                             {"upstream", AgentRows::text(b.upstream)},
                                             {"ahead", AgentJSON(b.ahead)},
                                             {"behind", AgentJSON(b.behind)},
                                             {"lastSha", AgentRows::text(b.lastSha)},
                                             {"lastDate", AgentRows::isoTime(b.lastDate)}});
        reply.emplace("branches", std::move(rows));
    } else {
        const qint64 limit = std::clamp<qint64>(
            AgentArgsRead::integer(args, "limit", AgentArgsRead::Mistyped::absent).value_or(defaultCommitLimit), 1,
            maxCommitLimit);
        // The NUL-separated form: a "|" in an author's name or a subject cannot shift the fields.
        // Each field read cut to its limit, as the scanner reads commits: a subject of any size
        // costs a few KiB.
        const ShellResult run = git({QStringLiteral("log"), QStringLiteral("-n"), QString::number(limit),
                                     QString::fromLatin1(GitParsing::commitListFormat)},
                                    logTimeout, -1, GitParsing::commitFieldLimit);
        if (run.exitCode != 0)
            return failed(QStringLiteral("log"), run, logTimeout);
        AgentJSON::Array rows;
        for (const CommitRecord& c : GitParsing::commits(run.stdoutText, path, QString()))
            rows.push_back(AgentJSON::Object{{"sha", AgentJSON(c.sha)},
                                             {"shortSha", AgentJSON(c.shortSha)},
                                             {"message", AgentJSON(c.message)},
                                             {"author", AgentJSON(c.authorName)},
                                             {"email", AgentJSON(c.authorEmail)},
                                             {"committedAt", AgentRows::isoTime(c.committedAt)}});
        reply.emplace("commits", std::move(rows));
    }
    return ok(tool, args, AgentJSON(std::move(reply)));
}

std::optional<RemoteRepository> AgentService::resolveRemote(const QString& ref) const
{
    const std::vector<RemoteRepository> remotes = m_store.remoteRepos();
    for (const RemoteRepository& remote : remotes)
        if (remote.id == ref)
            return remote;
    std::optional<RemoteRepository> found;
    for (const RemoteRepository& remote : remotes) {
        if (remote.fullName.compare(ref, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            return std::nullopt; // the name is on more than one account
        found = remote;
    }
    return found;
}

QString AgentService::remoteNotFoundHint(const QString& ref) const
{
    const std::vector<RemoteRepository> remotes = m_store.remoteRepos();
    if (remotes.empty())
        return QStringLiteral("the GitHub inventory is empty — run `sync_remote_inventory_now` first, then look `") +
               ref + QStringLiteral("` up with `list_remote_repositories`");
    const auto named = std::count_if(remotes.begin(), remotes.end(), [&](const RemoteRepository& remote) {
        return remote.fullName.compare(ref, Qt::CaseInsensitive) == 0;
    });
    if (named < 2)
        return QStringLiteral("no remote matches `") + ref +
               QStringLiteral("` — list them with `list_remote_repositories`");
    return QLatin1Char('`') + ref +
           QStringLiteral("` matches repositories on more than one account — pass the full "
                          "`<accountId>:<owner>/<name>` id from `list_remote_repositories`");
}
