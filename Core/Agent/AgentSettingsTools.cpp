// The dispatcher of the tools that change something, and the settings tools.
#include "AgentService.h"
#include "Services/Store.h"

#include <QTime>

#include <memory>

namespace {

const QStringList priorities = {QStringLiteral("low"), QStringLiteral("normal"), QStringLiteral("high")};

RepoConfig* repositoryIn(AppConfig& config, const QString& repoID)
{
    for (RepoConfig& repo : config.repositories)
        if (repo.id == repoID)
            return &repo;
    return nullptr;
}

std::optional<qint64> staleDays(const AgentArgs& args)
{
    const nlohmann::json* rules = AgentArgsRead::object(args, "rules");
    if (!rules)
        return std::nullopt;
    const nlohmann::json* days = AgentArgsRead::member(*rules, "staleDaysThreshold");
    if (!days || !days->is_number_integer())
        return std::nullopt;
    if (days->is_number_unsigned() && days->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return days->get<qint64>();
}

} // namespace

// Tries the mapping tools first, then picks the tool by its exact name. For a few tools it checks
// the required arguments here, before any proposal exists; the rest check their own arguments in
// their helpers. A name that no branch matches ends in a "not_found" failure whose hint names the
// tool.
AgentResult AgentService::executeMutating(const QString& tool, const AgentArgs& args, const AppConfig&)
{
    // Builds the "not_found" failure that the argument checks below share. The first string
    // becomes the detail and the second the hint, and the status is always "error".
    const auto missing = [&](const QString& detail, const QString& hint) {
        return fail(tool, args, QStringLiteral("not_found"), hint, QStringLiteral("error"), detail);
    };
    // A tool that the mapping tools handle returns their result, so its name never reaches any
    // check below.
    if (std::optional<AgentResult> result = executeMappingTools(tool, args))
        return std::move(*result);
    if (tool == QLatin1String("update_scan_folders")) {
        const std::optional<QStringList> folders =
            AgentArgsRead::stringList(args, "folders", AgentArgsRead::Mistyped::absent);
        if (!folders)
            return missing(QStringLiteral("missing folders"), QStringLiteral("missing folders"));
        return updateScanFolders(tool, args, *folders);
    }
    if (tool == QLatin1String("set_default_clone_folder")) {
        const std::optional<QString> path = AgentArgsRead::string(args, "path", AgentArgsRead::Mistyped::absent);
        if (!path)
            return missing(QStringLiteral("missing path"), QStringLiteral("missing path"));
        return setCloneFolder(tool, args, *path);
    }
    if (tool == QLatin1String("set_repository_category"))
        return setRepoField(tool, args, QStringLiteral("category"));
    if (tool == QLatin1String("set_repository_priority"))
        return setRepoField(tool, args, QStringLiteral("priority"));
    if (tool == QLatin1String("set_repository_reminder_rules"))
        return setRepoField(tool, args, QStringLiteral("reminderRules"));
    if (tool == QLatin1String("set_daily_review_time")) {
        const std::optional<QString> time = AgentArgsRead::string(args, "time", AgentArgsRead::Mistyped::absent);
        if (!time)
            return missing(QStringLiteral("missing time"), QStringLiteral("missing time"));
        // Only an "HH:mm" time that Qt can parse gets through: "07:45" passes and "25:00" is
        // refused as invalid_params, before anything is proposed.
        if (!QTime::fromString(*time, QStringLiteral("HH:mm")).isValid())
            return fail(tool, args, QStringLiteral("invalid_params"), QStringLiteral("`time` must be HH:mm"),
                        QStringLiteral("invalid_params"), QStringLiteral("invalid time"));
        return setDailyReviewTime(tool, args, *time);
    }
    // Both tracking tools share one branch. The repoId is only checked for presence here, and
    // setTracking reads it again; the tool name decides between true and false.
    if (tool == QLatin1String("enable_repository_tracking") || tool == QLatin1String("disable_repository_tracking")) {
        if (!AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent))
            return missing(QStringLiteral("missing repoId"), QStringLiteral("missing repoId"));
        return setTracking(tool, args, tool == QLatin1String("enable_repository_tracking"));
    }
    if (tool == QLatin1String("update_project_aliases"))
        return updateAliases(tool, args);
    if (tool == QLatin1String("apply_settings_recipe"))
        return applyRecipe(tool, args);
    if (tool == QLatin1String("git_fetch"))
        return runGit(tool, args, SafeGitAction::fetch());
    if (tool == QLatin1String("git_pull_ff_only"))
        return runGit(tool, args, SafeGitAction::pullFFOnly());
    // The branch is passed on as an optional and is not checked here, unlike git_set_upstream_push
    // below, which refuses an absent or empty branch.
    if (tool == QLatin1String("git_push"))
        return runGit(tool, args, SafeGitAction::push(AgentArgsRead::string(args, "branch")));
    if (tool == QLatin1String("git_set_upstream_push")) {
        const std::optional<QString> branch = AgentArgsRead::string(args, "branch", AgentArgsRead::Mistyped::absent);
        if (!branch || branch->isEmpty())
            return missing(QStringLiteral("missing branch"), QStringLiteral("`branch` is required"));
        return runGit(tool, args, SafeGitAction::setUpstreamPush(*branch));
    }
    return missing(QStringLiteral("unhandled tool"), QStringLiteral("tool `") + tool + QStringLiteral("` not handled"));
}

// Turns a failed confirmation into a tool failure. Only the "confirmation_required" code keeps
// that status; every other code is reported with the status "error".
AgentResult AgentService::confirmFailed(const QString& tool, const AgentArgs& args, const ConfirmOutcome& outcome)
{
    const bool required = outcome.code == QLatin1String("confirmation_required");
    return fail(tool, args, outcome.code, outcome.hint,
                required ? QStringLiteral("confirmation_required") : QStringLiteral("error"), outcome.detail);
}

// Applies a change to the whole configuration, with no repository lookup. The steps run in this
// order: confirm, audit that the apply started, save, mark the proposal applied, audit "ok". A
// save that fails after the start audit goes through failApply with the proposal id, and the
// proposal is left unmarked.
AgentResult AgentService::applyConfigChange(const QString& tool, const AgentArgs& args,
                                            AgentEnvAccess::ConfigChange change)
{
    const ConfirmOutcome confirmed = confirm(tool, args);
    if (!confirmed.success)
        return confirmFailed(tool, args, confirmed);
    auditApplyStarted(tool, args, confirmed.proposal.id);
    if (!m_env.applyConfigChange(std::move(change)))
        return failApply(tool, args, QStringLiteral("error"),
                         configChangeNotKeptHint(),
                         QStringLiteral("configuration not saved"), confirmed.proposal.id);
    m_store.markProposalApplied(confirmed.proposal.id);
    audit(tool, args, QStringLiteral("ok"), tool, confirmed.proposal.id);
    return AgentResult::success(QStringLiteral("{\"applied\":true}"));
}

// A repository-scoped change: refused before any proposal when its repository or value is not one
// the configuration could take, and refused after the confirmation when the repository went away
// meanwhile, so that {"applied":true} always means the change is in the saved configuration.
AgentResult AgentService::setRepoField(const QString& tool, const AgentArgs& args, const QString& field)
{
    // The repoId is only read here; whether that repository exists is checked later, in
    // applyRepoChange.
    const std::optional<QString> repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
    if (!repoID)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing repoId"), QStringLiteral("error"),
                    QStringLiteral("missing repoId"));
    // Both value and days are read for every field, but each is checked only for the field that
    // uses it. For "category" an absent value is stored as is, so the category is left with no
    // value.
    const std::optional<QString> value = AgentArgsRead::string(args, "value", AgentArgsRead::Mistyped::absent);
    const std::optional<qint64> days = staleDays(args);
    if (field == QLatin1String("priority") && (!value || !priorities.contains(*value)))
        return fail(tool, args, QStringLiteral("invalid_params"), QStringLiteral("`value` must be low, normal or high"),
                    QStringLiteral("invalid_params"), QStringLiteral("invalid priority"));
    if (field == QLatin1String("reminderRules") && !days)
        return fail(tool, args, QStringLiteral("invalid_params"),
                    QStringLiteral("`rules.staleDaysThreshold` must be an integer"), QStringLiteral("invalid_params"),
                    QStringLiteral("invalid rules"));

    // The lambda captures by value because it runs later, inside the configuration apply after
    // confirmation. The priority string was already limited to the three known names above, and
    // days is set whenever the field is "reminderRules".
    return applyRepoChange(tool, args, *repoID, [field, value, days](RepoConfig& repo) {
        if (field == QLatin1String("category"))
            repo.category = value;
        else if (field == QLatin1String("priority"))
            repo.priority = *fromRawValue<RepoConfig::Priority>(*value);
        else
            repo.staleDaysThreshold = days;
    });
}

AgentResult AgentService::applyRepoChange(const QString& tool, const AgentArgs& args, const QString& repoID,
                                          std::function<void(RepoConfig&)> change)
{
    // When there is no current configuration, the result is built directly rather than through
    // fail, and no proposal is made.
    const std::optional<AppConfig> config = m_env.currentConfig();
    if (!config)
        return AgentResult::failure(QStringLiteral("error"), QStringLiteral("Tarnwick is shutting down"));
    // Works on a copy because repositoryIn needs a mutable configuration. A repository that is
    // unknown at this point is refused without asking for confirmation.
    AppConfig probe = *config;
    if (!repositoryIn(probe, repoID))
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("repo not found"), QStringLiteral("error"),
                    QStringLiteral("repo not found"));

    const ConfirmOutcome confirmed = confirm(tool, args);
    if (!confirmed.success)
        return confirmFailed(tool, args, confirmed);
    auditApplyStarted(tool, args, confirmed.proposal.id);
    // The flag is shared with the change lambda, which runs inside applyConfigChange. It records
    // whether the repository still existed when the change was actually applied.
    auto found = std::make_shared<bool>(false);
    const bool saved = m_env.applyConfigChange([found, repoID, change = std::move(change)](AppConfig& c) {
        if (RepoConfig* repo = repositoryIn(c, repoID)) {
            *found = true;
            change(*repo);
        }
    });
    // Checked before the save result: a repository removed between the probe and the apply is
    // reported as "not_found" even when the save itself succeeded.
    if (!*found)
        return failApply(tool, args, QStringLiteral("not_found"), QStringLiteral("repo not found"),
                         QStringLiteral("repo not found"), confirmed.proposal.id);
    if (!saved)
        return failApply(tool, args, QStringLiteral("error"),
                         configChangeNotKeptHint(),
                         QStringLiteral("configuration not saved"), confirmed.proposal.id);
    m_store.markProposalApplied(confirmed.proposal.id);
    audit(tool, args, QStringLiteral("ok"), tool, confirmed.proposal.id);
    return AgentResult::success(QStringLiteral("{\"applied\":true}"));
}

AgentResult AgentService::setTracking(const QString& tool, const AgentArgs& args, bool enabled)
{
    // The dispatcher already refused an absent repoId, so the empty fallback only covers that
    // case. An empty id would then fail the lookup as "repo not found".
    const QString repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent).value_or(QString());
    return applyRepoChange(tool, args, repoID, [enabled](RepoConfig& repo) { repo.trackingEnabled = enabled; });
}

AgentResult AgentService::updateScanFolders(const QString& tool, const AgentArgs& args, const QStringList& folders)
{
    return applyConfigChange(tool, args, [folders](AppConfig& c) { c.scanFolders = folders; });
}

AgentResult AgentService::setCloneFolder(const QString& tool, const AgentArgs& args, const QString& path)
{
    return applyConfigChange(tool, args, [path](AppConfig& c) { c.mapping.defaultCloneFolder = path; });
}

AgentResult AgentService::setDailyReviewTime(const QString& tool, const AgentArgs& args, const QString& time)
{
    return applyConfigChange(tool, args, [time](AppConfig& c) { c.dailyReviewTime = time; });
}

AgentResult AgentService::updateAliases(const QString& tool, const AgentArgs& args)
{
    const std::optional<QString> repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
    const std::optional<QStringList> aliases =
        AgentArgsRead::stringList(args, "aliases", AgentArgsRead::Mistyped::absent);
    // Both arguments are required. When either is absent, one shared "missing args" failure is
    // returned and no repository lookup is done.
    if (!repoID || !aliases)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing args"), QStringLiteral("error"),
                    QStringLiteral("missing args"));
    return applyRepoChange(tool, args, *repoID, [aliases = *aliases](RepoConfig& repo) { repo.aliases = aliases; });
}

AgentResult AgentService::applyRecipe(const QString& tool, const AgentArgs& args)
{
    const QString recipe = AgentArgsRead::string(args, "recipe", AgentArgsRead::Mistyped::absent).value_or(QString());
    const QString message = QStringLiteral("settings recipes are not implemented (recipe=") +
                            (recipe.isEmpty() ? QStringLiteral("<none>") : recipe) +
                            QStringLiteral("); use propose_settings_change + the matching set_* apply tool");
    return fail(tool, args, QStringLiteral("not_implemented"), message, QStringLiteral("not_implemented"), message);
}
