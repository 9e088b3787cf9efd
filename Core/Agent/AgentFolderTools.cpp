// The local folder tools: find, list, inspect and fingerprint git working trees inside the allowed
// roots, and guess a folder's project metadata.
#include "AgentGit.h"
#include "AgentGitLocation.h"
#include "AgentRows.h"
#include "AgentService.h"
#include "AllowedRoots.h"
#include "LocalProjectFinder.h"
#include "ProjectMetadataInferer.h"
#include "Services/Store.h"

namespace {

// The timeout passed to every AgentGit::prepare call in this file.
constexpr double gitCheckTimeout = 15;

} // namespace

// Built once on first use and passed to every find call here as the names to leave out of a walk.
const QStringList& AgentService::scanExcludes()
{
    static const QStringList names{QStringLiteral("node_modules"), QStringLiteral(".build"),
                                   QStringLiteral("Pods"),         QStringLiteral("DerivedData"),
                                   QStringLiteral(".venv"),        QStringLiteral("vendor"),
                                   QStringLiteral("Carthage"),     QStringLiteral(".git/modules")};
    return names;
}

// Answers the folder tools and returns none for any other tool. Every argument is read with
// Mistyped::absent, so a member of the wrong type falls back to its default instead of being
// refused.
std::optional<AgentResult> AgentService::executeFolderTools(const QString& tool, const AgentArgs& args,
                                                            const AppConfig& config)
{
    using namespace AgentRows;
    const bool search = tool == QLatin1String("search_local_projects");
    if (search || tool == QLatin1String("scan_folder_for_git_repos")) {
        // The pipeline has required the root and checked it. The finder bounds the depth itself.
        const QString root =
            AgentArgsRead::string(args, "rootPath", AgentArgsRead::Mistyped::absent).value_or(QString());
        // maxDepth defaults to the configured agent.maxScanDepth; a given value is passed on as it
        // is, and the finder bounds it.
        const qint64 depth = AgentArgsRead::integer(args, "maxDepth", AgentArgsRead::Mistyped::absent)
                                 .value_or(config.agent.maxScanDepth);
        // Only search_local_projects uses a query; scan_folder_for_git_repos always finds with
        // none.
        const std::optional<QString> query =
            search ? AgentArgsRead::string(args, "query", AgentArgsRead::Mistyped::absent) : std::nullopt;
        // A per-call copy, narrowed to the configured allowed roots, so m_finderLimits itself is
        // never changed.
        LocalProjectFinder::Limits limits = m_finderLimits;
        limits.repositoryRoots = config.agent.allowedRoots;
        LocalProjectFinder::FindResult found = LocalProjectFinder().find({root}, query, depth, scanExcludes(), limits);
        // A match describes its repository's origin and history: one that git reads outside the
        // roots (a ".git" file or link leading there, borrowed objects, an included configuration)
        // would describe what lies there.
        if (search)
            found.matches.removeIf([&](const LocalProjectMatch& m) {
                // Only the outside verdict drops a match; notARepository and every other verdict
                // keep it.
                return AgentGit::prepare(m.path, config.agent.allowedRoots, AgentGit::Reach::local, gitCheckTimeout)
                           .verdict == AgentGit::Verdict::outside;
            });
        // A search returns full match rows; a scan returns only the paths, as strings.
        AgentJSON list =
            search ? AgentJSON(rows(found.matches, matchJSON))
                   : AgentJSON(rows(found.matches, [](const LocalProjectMatch& m) { return AgentJSON(m.path); }));
        // The answer's shape depends on the walk: a complete walk gives the bare list, and a
        // cut-short walk gives an object, so callers must handle both.
        if (!found.stoppedEarly)
            return ok(tool, args, list);
        // A walk cut short (a root like "/" or the home folder) says so rather than pass for complete.
        return ok(tool, args,
                  AgentJSON::Object{{search ? "matches" : "paths", std::move(list)},
                                    {"stoppedEarly", AgentJSON(true)},
                                    {"note", AgentJSON(found.note)}});
    }

    // path is the allowed-root key of every remaining tool in this function; a missing or mistyped
    // path becomes an empty string here.
    const QString path = AgentArgsRead::string(args, "path", AgentArgsRead::Mistyped::absent).value_or(QString());
    if (tool == QLatin1String("inspect_local_git_repo") || tool == QLatin1String("compute_repo_fingerprint")) {
        // The path lies inside the roots; the repository git would read there must too.
        const AgentGit::Verdict verdict =
            AgentGit::prepare(path, config.agent.allowedRoots, AgentGit::Reach::local, gitCheckTimeout).verdict;
        if (verdict == AgentGit::Verdict::outside)
            return fail(tool, args, QStringLiteral("not_in_allowed_root"),
                        QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"), QStringLiteral("denied"),
                        QStringLiteral("path outside allowedRoots"));
        // A ".git" that git would not take sends it looking above the folder, past the roots.
        if (verdict == AgentGit::Verdict::notARepository)
            return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("not a git repo"),
                        QStringLiteral("error"), QStringLiteral("not a git repo"));
        // Even when git accepts the folder, inspect may still find no match, which gets the same
        // not_found answer.
        const std::optional<LocalProjectMatch> match = LocalProjectFinder().inspect(path);
        if (!match)
            return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("not a git repo"),
                        QStringLiteral("error"), QStringLiteral("not a git repo"));
        if (tool == QLatin1String("inspect_local_git_repo"))
            return ok(tool, args, matchJSON(*match));
        // firstCommitSha is the last entry of recentShas, or an empty string when there are none.
        return ok(tool, args,
                  AgentJSON::Object{
                      {"path", AgentJSON(match->path)},
                      {"firstCommitSha", AgentJSON(match->recentShas.isEmpty() ? QString() : match->recentShas.last())},
                      {"recentShas", texts(match->recentShas)},
                      {"remoteOwnerRepo", text(match->remoteOwnerRepo)},
                      {"pkgName", text(match->pkgName)},
                      {"readmeTitle", text(match->readmeTitle)},
                  });
    }

    if (tool == QLatin1String("infer_project_metadata")) {
        // Looks for the cached remote repository mapped to the enrolled repository at this path,
        // so that the inference can use it.
        std::optional<RemoteRepository> remote;
        // An empty canonical form matches no repository, and the inference then runs without a
        // remote.
        const QString canonical = AllowedRoots::canonical(path);
        // Stops at the first repository whose canonical path matches and at that repository's
        // first mapping, even when that mapping has no remote id or its remote is not cached.
        for (const RepoConfig& repo : config.repositories) {
            if (canonical.isEmpty() || AllowedRoots::canonical(repo.localPath) != canonical)
                continue;
            for (const RepositoryMapping& mapping : m_store.mappings()) {
                if (mapping.localRepoID != repo.id)
                    continue;
                if (mapping.remoteRepoID)
                    for (const RemoteRepository& cached : m_store.remoteRepos())
                        if (cached.id == *mapping.remoteRepoID) {
                            remote = cached;
                            break;
                        }
                break;
            }
            break;
        }
        // remote stays none when no repository, mapping or cached remote matched.
        const ProjectMetadata metadata = ProjectMetadataInferer().infer(path, remote, now());
        // nextAction is always null in this answer.
        return ok(tool, args,
                  AgentJSON::Object{{"repoId", AgentJSON(metadata.repoID)},
                                    {"projectType", text(metadata.projectType)},
                                    {"stack", texts(metadata.stack)},
                                    {"category", text(metadata.category)},
                                    {"summary", text(metadata.summary)},
                                    {"nextAction", AgentJSON()}});
    }
    // None here means the tool is not one of the folder tools.
    return std::nullopt;
}
