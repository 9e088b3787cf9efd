/*
 * Declares the 60 tool descriptors the bridge announces, each a name, a description and a JSON
 * Schema for its arguments, and serves them through tools(), which builds the list once in a
 * function-local static. Small helpers compose the schema pieces: prop and arrayProp make one
 * property, schema wraps properties into a closed object schema with its required keys, and tool
 * joins the three parts. The bracketed tag opening each description, [L0] to [L3], is plain text
 * the client reads. Every [L3] tool and most [L2] tools list confirmationToken among their
 * required keys.
 */
#include "Catalog.h"

#include <initializer_list>
#include <utility>

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// Assembles one descriptor. The schema is moved in, so callers can build it inline in the argument
// list.
JSONValue tool(const char* name, const char* description, JSONValue inputSchema)
{
    return Object{{"name", name}, {"description", description}, {"inputSchema", std::move(inputSchema)}};
}

// A single schema property of the given JSON type. The description key is written only when one is
// passed, so prop("string") gives just {"type":"string"}.
JSONValue prop(const char* type, const char* description = nullptr)
{
    Object p{{"type", type}};
    if (description)
        p.emplace("description", description);
    return p;
}

// An array property whose items all share one JSON type. For example, arrayProp("string") gives
// {"type":"array","items":{"type":"string"}}. It never carries a description.
JSONValue arrayProp(const char* itemType)
{
    return Object{{"type", "array"}, {"items", Object{{"type", itemType}}}};
}

// Closed object schema: additionalProperties is false, so a validator following JSON Schema
// rejects any argument not named in properties.
JSONValue schema(Object properties, std::initializer_list<const char*> required)
{
    Object s{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    // An empty required list leaves the key out instead of writing an empty array, so
    // schema({...}, {}) makes every property optional.
    if (required.size() > 0)
        s.emplace("required", Array(required.begin(), required.end()));
    return s;
}

Array buildTools()
{
    // Shared schema for tools that take nothing. With no properties and additionalProperties
    // false, any supplied argument fails validation.
    const JSONValue noArgs = Object{{"type", "object"}, {"additionalProperties", false}};
    Array list;
    // Matches the sixty add calls below, so the vector does not reallocate while it fills.
    list.reserve(60);
    // Appends in call order, which is the order clients see from tools(); moving a call moves that
    // tool in the listing.
    const auto add = [&list](const char* name, const char* description, JSONValue inputSchema) {
        list.push_back(tool(name, description, std::move(inputSchema)));
    };

    // The L0 group starts here. None of the L0 tools, up to and including export_report_markdown,
    // has confirmationToken in its schema.
    add("list_accounts",
        "[L0] List GitHub accounts (no tokens), each with `lastSyncAt` and how many remote repositories are currently "
        "cached for it. An account can be `connected` and still have a stale or empty inventory — run "
        "`sync_remote_inventory_now` to refresh it.",
        noArgs);
    add("list_remote_repositories",
        "[L0] List remote repositories from the cached GitHub inventory. Empty means the inventory has not been synced "
        "(not that the account has no repos) — call `sync_remote_inventory_now`.",
        schema({{"accountId", prop("string", "Optional account filter.")}}, {}));
    add("list_local_repositories",
        "[L0] List locally-tracked repositories, each with the `remoteURL` seen at the last scan.", noArgs);
    // Single-repository lookups require repoId. Any other key is still refused, because the schema
    // is closed.
    add("get_repository", "[L0] Get one repository (local+remote+mapping+sync).",
        schema({{"repoId", prop("string")}}, {"repoId"}));
    add("get_repository_status", "[L0] Snapshot + syncState + health for a repo.",
        schema({{"repoId", prop("string")}}, {"repoId"}));
    add("get_unmapped_remote_repositories", "[L0] Remote repos without a local mapping.", noArgs);
    add("get_unmapped_local_repositories",
        "[L0] Tracked local repos with no confirmed local↔remote mapping. Most of them DO have a git remote — it is "
        "reported in `remoteURL` so you can propose a mapping. Pass `withoutRemoteOnly: true` for only the repos that "
        "have no git remote at all.",
        schema({{"withoutRemoteOnly", prop("boolean", "Only repos with no git remote. Default false.")}}, {}));
    add("get_mapping_candidates", "[L0] Already-computed mapping candidates for a remote.",
        schema({{"remoteRepoId", prop("string")}, {"minConfidence", prop("integer")}}, {"remoteRepoId"}));
    add("get_daily_summary", "[L0] TodaySummary + AlignmentSummary.",
        schema({{"date", prop("string", "YYYY-MM-DD; defaults to today.")}}, {}));
    add("get_weekly_summary", "[L0] WeeklySummary.",
        schema({{"date", prop("string", "Any day in the target week.")}}, {}));
    // Every key is optional, so an empty object is valid input. The description tells clients that
    // a limit of 0 returns all rows and that sort takes one of two named values; the schema itself
    // only checks that sort is a string.
    add("get_activity_ranking",
        "[L0] The last N projects actually worked on, most-recent first. Ranks by REAL work time (last commit / last "
        "uncommitted edit), across any day — not alphabetical. Excludes cache/tooling noise. Each row carries "
        "local↔remote alignment.",
        schema({{"limit", prop("integer", "Max rows (default 10; 0 = all).")},
                {"sort",
                 prop("string",
                      "lastActivity (default; real work time DESC) | workedTodayFirst (today's work bucketed first).")},
                {"workedTodayOnly", prop("boolean", "Only repos worked today.")}},
               {}));
    add("get_settings", "[L0] App config (no secrets).", noArgs);
    add("get_audit_log", "[L0] Recent agent audit-log entries.", schema({{"limit", prop("integer")}}, {}));
    add("get_proposal_status", "[L0] Look up a proposal's status; includes confirmationToken only when approved.",
        schema({{"proposalId", prop("string")}}, {"proposalId"}));
    add("list_pending_proposals", "[L0] List proposals, optionally filtered by status.",
        schema({{"status", prop("string", "pending|approved|rejected|applied|expired")}}, {}));
    // The batch form takes repoIds as an array of strings, where the single-repo tools above take
    // one repoId string.
    add("get_repositories_status", "[L0] Batch snapshot + syncState + health for several repos.",
        schema({{"repoIds", arrayProp("string")}}, {"repoIds"}));
    add("get_project_health_overview", "[L0] Health score + top concern for every tracked repo.", noArgs);
    add("get_branch_overview", "[L0] Cross-repo branch inventory (local+remote, ahead/behind).", noArgs);
    add("find_duplicate_clones",
        "[L0] Group tracked local repos that point at the same remote — candidate duplicate clones.", noArgs);
    add("find_missing_local_clones", "[L0] Remote repos with no local clone, per current mappings.", noArgs);
    // Both folder-search tools require rootPath. query and maxDepth are optional and are checked
    // only as string and integer.
    add("search_local_projects", "[L0] Find candidate local projects under a root.",
        schema({{"rootPath", prop("string")}, {"query", prop("string")}, {"maxDepth", prop("integer")}}, {"rootPath"}));
    add("scan_folder_for_git_repos", "[L0] List Git repos found under a folder.",
        schema({{"rootPath", prop("string")}, {"maxDepth", prop("integer")}}, {"rootPath"}));
    add("inspect_local_git_repo", "[L0] Branch/remote/status/last-commit for a path.",
        schema({{"path", prop("string")}}, {"path"}));
    add("read_git_remote", "[L0] Parsed `git remote -v`.", schema({{"path", prop("string")}}, {"path"}));
    add("read_git_branches", "[L0] Local branches (+upstream/ahead/behind).",
        schema({{"path", prop("string")}}, {"path"}));
    add("read_git_commits", "[L0] Recent git log.",
        schema({{"path", prop("string")}, {"limit", prop("integer")}}, {"path"}));
    add("read_git_status", "[L0] Dirty file list + counts from `git status --porcelain=v1`.",
        schema({{"path", prop("string")}}, {"path"}));
    add("compute_repo_fingerprint", "[L0] {firstCommitSha, recentShas[], remoteOwnerRepo, pkgName, readmeTitle}.",
        schema({{"path", prop("string")}}, {"path"}));
    add("infer_project_metadata",
        "[L0] Infer project type/stack/category/summary from a local checkout (README/package.json/etc).",
        schema({{"path", prop("string")}}, {"path"}));
    // rescan_now and sync_remote_inventory_now split the local and remote refresh. Each
    // description names the other, so a client that needs both halves runs both.
    add("rescan_now",
        "[L0] Force a LOCAL scan now: auto-enroll any new git repos found under the configured scan folders, then "
        "return the newly-tracked repoIds. Does not touch GitHub — use `sync_remote_inventory_now` for the remote "
        "half.",
        noArgs);
    add("sync_remote_inventory_now",
        "[L0] Refresh the GitHub inventory now: re-list every sync-enabled account's remote repositories, then "
        "recompute local↔remote mappings, sync states, branch intelligence and health. Read-only toward GitHub (it "
        "lists, never writes), so no confirmation token is needed. Run this when `list_remote_repositories` is empty "
        "or an account's `lastSyncAt` is stale — it is the prerequisite for `propose_repository_mapping`. Returns "
        "{accountsSynced, accountsFailed, remoteRepositories, mappedRepositories, syncedAt, errors[]}.",
        noArgs);
    // The L1 group proposes rather than applies. propose_repository_mapping requires only
    // remoteRepoId; search roots, the confidence threshold and dryRun are optional.
    add("propose_repository_mapping",
        "[L1] Propose a local↔remote mapping; returns candidates + proposalId. `remoteRepoId` takes either the full "
        "`<accountId>:<owner>/<name>` id from `list_remote_repositories` or a plain `owner/name` when it is "
        "unambiguous. The remote must already be in the inventory — `sync_remote_inventory_now` first if not.",
        schema({{"remoteRepoId", prop("string")},
                {"searchRoots", arrayProp("string")},
                {"minConfidence", prop("integer")},
                {"dryRun", prop("boolean")}},
               {"remoteRepoId"}));
    // changes is typed only as an array of objects and filter as an object. The supported field
    // names listed in the description are not checked by this schema.
    add("propose_settings_change",
        "[L1] Propose settings changes as `{repoId?, field, value}` entries. Emits ONE proposal per change, each bound "
        "to the concrete apply tool and its exact arguments; returns `proposalIds`. Supported fields: category, "
        "priority, reminderRules, aliases, trackingEnabled (repo-scoped) · scanFolders, defaultCloneFolder, "
        "dailyReviewTime (global). An unsupported field is refused rather than turned into an unbound token.",
        schema({{"changes", arrayProp("object")}, {"filter", prop("object")}}, {"changes"}));
    add("propose_cleanup_plan", "[L1] Propose a cleanup plan (text) + optional proposalId.",
        schema({{"scope", prop("string", "\"today\" | \"week\"")}}, {"scope"}));
    // The L2 group begins. apply_repository_mapping requires both ids plus the confirmationToken
    // that get_proposal_status reports once a proposal is approved.
    add("apply_repository_mapping", "[L2] Apply a mapping (requires confirmationToken).",
        schema(
            {{"remoteRepoId", prop("string")}, {"localRepoId", prop("string")}, {"confirmationToken", prop("string")}},
            {"remoteRepoId", "localRepoId", "confirmationToken"}));
    // reject_repository_mapping and update_mapping_confidence are the two L2 tools whose schemas
    // do not ask for a confirmationToken.
    add("reject_repository_mapping", "[L2] Reject a mapping proposal.",
        schema({{"proposalId", prop("string")}}, {"proposalId"}));
    add("mark_repository_remote_only", "[L2] Mark repo remote-only.",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("mark_repository_local_only", "[L2] Mark repo local-only.",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("mark_repository_ignored", "[L2] Mark repo ignored.",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("update_mapping_confidence", "[L2] Update mapping confidence metadata only.",
        schema({{"remoteRepoId", prop("string")}, {"localRepoId", prop("string")}, {"confidence", prop("integer")}},
               {"remoteRepoId", "localRepoId", "confidence"}));
    add("update_scan_folders", "[L2] Replace scan folders.",
        schema({{"folders", arrayProp("string")}, {"confirmationToken", prop("string")}},
               {"folders", "confirmationToken"}));
    add("set_default_clone_folder", "[L2] Set default clone folder.",
        schema({{"path", prop("string")}, {"confirmationToken", prop("string")}}, {"path", "confirmationToken"}));
    add("set_repository_category", "[L2] Set a repository's category.",
        schema({{"repoId", prop("string")}, {"value", prop("string")}, {"confirmationToken", prop("string")}},
               {"repoId", "value", "confirmationToken"}));
    add("set_repository_priority", "[L2] Set a repository's priority.",
        schema({{"repoId", prop("string")}, {"value", prop("string")}, {"confirmationToken", prop("string")}},
               {"repoId", "value", "confirmationToken"}));
    // rules is an object with no inner schema, so any JSON object passes validation here.
    add("set_repository_reminder_rules", "[L2] Set per-repo reminder rules.",
        schema({{"repoId", prop("string")}, {"rules", prop("object")}, {"confirmationToken", prop("string")}},
               {"repoId", "rules", "confirmationToken"}));
    add("set_daily_review_time", "[L2] Set the daily review time (HH:mm).",
        schema({{"time", prop("string")}, {"confirmationToken", prop("string")}}, {"time", "confirmationToken"}));
    add("enable_repository_tracking", "[L2] Enable tracking for a repo.",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("disable_repository_tracking", "[L2] Disable tracking for a repo.",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("update_project_aliases", "[L2] Update alternate names for a repo.",
        schema({{"repoId", prop("string")}, {"aliases", arrayProp("string")}, {"confirmationToken", prop("string")}},
               {"repoId", "aliases", "confirmationToken"}));
    add("apply_settings_recipe",
        "[L2] NOT IMPLEMENTED — there is no recipe registry, so this always fails with `not_implemented` (without "
        "consuming your confirmation token). Use `propose_settings_change` plus the matching `set_*` apply tool "
        "instead; those have a real atomic apply path.",
        schema({{"recipe", prop("string")}, {"filter", prop("object")}, {"confirmationToken", prop("string")}},
               {"recipe", "confirmationToken"}));
    // The L3 group runs git commands on a tracked repository, and every one requires both repoId
    // and confirmationToken.
    add("git_fetch", "[L3] Run `git fetch` (safe).",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    add("git_pull_ff_only", "[L3] Run `git pull --ff-only` (safe).",
        schema({{"repoId", prop("string")}, {"confirmationToken", prop("string")}}, {"repoId", "confirmationToken"}));
    // branch is optional for git_push but required for git_set_upstream_push, the next entry.
    add("git_push", "[L3] Run `git push origin <branch>` (safe).",
        schema({{"repoId", prop("string")}, {"branch", prop("string")}, {"confirmationToken", prop("string")}},
               {"repoId", "confirmationToken"}));
    add("git_set_upstream_push", "[L3] Run `git push -u origin <branch>` (safe).",
        schema({{"repoId", prop("string")}, {"branch", prop("string")}, {"confirmationToken", prop("string")}},
               {"repoId", "branch", "confirmationToken"}));
    // The report generators return to L0 and take no token. date and scope are optional, while the
    // health report requires repoId.
    add("generate_daily_report", "[L0] Generate the daily report (markdown).", schema({{"date", prop("string")}}, {}));
    add("generate_weekly_report", "[L0] Generate the weekly report (markdown).",
        schema({{"date", prop("string")}}, {}));
    add("generate_mapping_report", "[L0] Generate the mapping report (markdown).", noArgs);
    add("generate_cleanup_plan", "[L0] Generate a cleanup plan (markdown).",
        schema({{"scope", prop("string", "\"today\" | \"week\"")}}, {}));
    add("generate_project_health_report", "[L0] Health report for a repo (markdown).",
        schema({{"repoId", prop("string")}}, {"repoId"}));
    // kind is the only required key; date is optional.
    add("export_report_markdown", "[L0] Write a report under ~/Documents/OrvelTarnwick/Reports/ and return the path.",
        schema({{"kind", prop("string")}, {"date", prop("string")}}, {"kind"}));
    return list;
}

} // namespace

namespace Catalog {

const JSONValue& tools()
{
    // Built on the first call and kept for the life of the process; later calls return the same
    // object by reference, and C++ runs this initializer once even when threads race.
    static const JSONValue table = buildTools();
    return table;
}

} // namespace Catalog
