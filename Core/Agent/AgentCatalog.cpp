/*
 * Holds the agent's fixed tool-name lists and answers three questions: which permission level a
 * tool needs, which argument of a tool must lie inside an allowed root, and how a level is named.
 * Each list is a function-local static, built once on first use. requiredLevel folds the four
 * level lists into one hash keyed by name, so a name in two lists would keep the level of the
 * later list. settingsFamilyTools only repeats names that are already in applyTools, and toolCount
 * leaves it out.
 */
#include "AgentCatalog.h"

#include <QHash>

namespace {

// Keeps the order of the literals, which settingsFields relies on for its stated field order.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out.push_back(QString::fromLatin1(name));
    return out;
}

} // namespace

const QStringList& AgentCatalog::readOnlyTools()
{
    // The level comes from membership in this list, whatever the name suggests: rescan_now,
    // sync_remote_inventory_now and export_report_markdown are readOnly too.
    static const QStringList tools = names({
        "list_accounts",
        "list_remote_repositories",
        "list_local_repositories",
        "get_repository",
        "get_repository_status",
        "get_repositories_status",
        "get_unmapped_remote_repositories",
        "get_unmapped_local_repositories",
        "get_mapping_candidates",
        "get_daily_summary",
        "get_weekly_summary",
        "get_activity_ranking",
        "get_settings",
        "get_audit_log",
        "get_proposal_status",
        "list_pending_proposals",
        "get_project_health_overview",
        "get_branch_overview",
        "find_duplicate_clones",
        "find_missing_local_clones",
        "search_local_projects",
        "scan_folder_for_git_repos",
        "rescan_now",
        "inspect_local_git_repo",
        "sync_remote_inventory_now",
        "read_git_remote",
        "read_git_branches",
        "read_git_commits",
        "read_git_status",
        "compute_repo_fingerprint",
        "infer_project_metadata",
        "generate_daily_report",
        "generate_weekly_report",
        "generate_mapping_report",
        "generate_cleanup_plan",
        "generate_project_health_report",
        "export_report_markdown",
    });
    return tools;
}

const QStringList& AgentCatalog::proposeTools()
{
    static const QStringList tools =
        names({"propose_repository_mapping", "propose_settings_change", "propose_cleanup_plan"});
    return tools;
}

const QStringList& AgentCatalog::applyTools()
{
    static const QStringList tools = names({
        "apply_repository_mapping",
        "reject_repository_mapping",
        "mark_repository_remote_only",
        "mark_repository_local_only",
        "mark_repository_ignored",
        "update_mapping_confidence",
        "update_scan_folders",
        "set_default_clone_folder",
        "set_repository_category",
        "set_repository_priority",
        "set_repository_reminder_rules",
        "set_daily_review_time",
        "enable_repository_tracking",
        "disable_repository_tracking",
        "update_project_aliases",
        "apply_settings_recipe",
    });
    return tools;
}

const QStringList& AgentCatalog::gitTools()
{
    static const QStringList tools = names({"git_fetch", "git_pull_ff_only", "git_push", "git_set_upstream_push"});
    return tools;
}

const QStringList& AgentCatalog::settingsFamilyTools()
{
    static const QStringList tools = names({
        "update_scan_folders",
        "set_default_clone_folder",
        "set_repository_category",
        "set_repository_priority",
        "set_repository_reminder_rules",
        "set_daily_review_time",
        "enable_repository_tracking",
        "disable_repository_tracking",
        "update_project_aliases",
    });
    return tools;
}

const QStringList& AgentCatalog::settingsFields()
{
    static const QStringList fields = names({"category", "priority", "reminderRules", "aliases", "trackingEnabled",
                                             "scanFolders", "defaultCloneFolder", "dailyReviewTime"});
    return fields;
}

std::optional<AgentPermissionLevel> AgentCatalog::requiredLevel(const QString& tool)
{
    // Built once, on the first call, from the four level lists; C++ makes the initialisation of a
    // function-local static thread-safe.
    static const QHash<QString, AgentPermissionLevel> levels = [] {
        QHash<QString, AgentPermissionLevel> out;
        const std::pair<const QStringList*, AgentPermissionLevel> sets[] = {
            {&readOnlyTools(), AgentPermissionLevel::readOnly},
            {&proposeTools(), AgentPermissionLevel::propose},
            {&applyTools(), AgentPermissionLevel::applySettings},
            {&gitTools(), AgentPermissionLevel::safeGit},
        };
        // On a repeated name, a later set overwrites an earlier one, so the order of sets would
        // decide that name's level.
        for (const auto& [set, level] : sets)
            for (const QString& name : *set)
                out.insert(name, level);
        return out;
    }();
    // The lookup is exact and case-sensitive: "List_accounts", or a name with surrounding spaces,
    // gets none.
    const auto found = levels.constFind(tool);
    if (found == levels.cend())
        return std::nullopt;
    return *found;
}

QString AgentCatalog::allowedRootPathKey(const QString& tool)
{
    // The two folder-walking tools take their root in rootPath, and the seven single-repository
    // readers take it in path; value() gives an empty string for every other tool and for an
    // unknown name.
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> out;
        for (const char* name : {"search_local_projects", "scan_folder_for_git_repos"})
            out.insert(QString::fromLatin1(name), QStringLiteral("rootPath"));
        for (const char* name : {"inspect_local_git_repo", "read_git_remote", "read_git_branches", "read_git_commits",
                                 "read_git_status", "compute_repo_fingerprint", "infer_project_metadata"})
            out.insert(QString::fromLatin1(name), QStringLiteral("path"));
        return out;
    }();
    return keys.value(tool);
}

QString AgentCatalog::levelName(AgentPermissionLevel level)
{
    // Every enumerator is covered; the empty return after the switch is reached only for a value
    // outside them, such as one cast from an integer.
    switch (level) {
    case AgentPermissionLevel::readOnly:
        return QStringLiteral("readOnly");
    case AgentPermissionLevel::propose:
        return QStringLiteral("propose");
    case AgentPermissionLevel::applySettings:
        return QStringLiteral("applySettings");
    case AgentPermissionLevel::safeGit:
        return QStringLiteral("safeGit");
    }
    return {};
}

int AgentCatalog::toolCount()
{
    // The four level lists hold 37, 3, 16 and 4 names, giving 60; settingsFamilyTools is not added
    // because all its names are already in applyTools.
    return int(readOnlyTools().size() + proposeTools().size() + applyTools().size() + gitTools().size());
}
