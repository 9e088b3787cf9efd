/*
 * Builds the nine resource descriptors and the six prompt descriptors from fixed literals, each
 * table held in a function-local static that is filled on the first call and handed out by const
 * reference afterwards. Prompts come from one constexpr row table that both prompts() and
 * promptMessages() read, so a prompt's name, description and message text live in one place and
 * its listing cannot drift from its message.
 */
#include "Catalog.h"

#include <string_view>

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// Every resource is announced with the same JSON media type; only the URI, display name and
// description vary between entries.
JSONValue resource(const char* uri, const char* name, const char* description)
{
    return Object{{"uri", uri}, {"name", name}, {"description", description}, {"mimeType", "application/json"}};
}

// One prompt. name is a string_view so promptMessages can compare it directly against a
// std::string argument.
struct PromptRow {
    std::string_view name;
    const char* description;
    const char* text; // the one user message, sent as it stands
};

// Row order here is the order prompts() lists them in, and a row added here is found by
// promptMessages with no other change.
constexpr PromptRow kPrompts[] = {
    {"map_github_to_local", "Map GitHub repos to local clones: list → search → propose → confirm → apply.",
     "Map my GitHub repositories to local clones. Run sync_remote_inventory_now if the inventory is empty, then use "
     "list_remote_repositories and get_unmapped_remote_repositories, then search_local_projects in my allowed roots, "
     "then propose_repository_mapping. Wait for me to confirm in Agent Review before calling apply_repository_mapping "
     "with the confirmation token."},
    {"cleanup_today", "Plan today's repo cleanup using the safe tool order.",
     "Help me clean up today. Call get_daily_summary and propose_cleanup_plan. Only propose changes; I will confirm "
     "before anything is applied."},
    {"review_project_health", "Review project health and suggest safe next actions.",
     "Review the health of my projects via get_repository_status and generate_project_health_report, then suggest "
     "safe next git actions."},
    {"prepare_weekly_report", "Prepare a weekly engineering report.",
     "Prepare my weekly report using get_weekly_summary and generate_weekly_report."},
    {"find_missing_repositories", "Find remote repos with no local clone.",
     "Find GitHub repos I have not cloned locally using get_unmapped_remote_repositories and search_local_projects."},
    {"fix_mapping_conflicts", "Resolve conflicting local↔remote mappings.",
     "Find and resolve conflicting mappings. Inspect candidates, propose corrections, and wait for my confirmation "
     "before applying."},
};

} // namespace

namespace Catalog {

const JSONValue& resources()
{
    // Filled on the first call only; C++ runs a function-local static's initializer once even when
    // several threads call at the same time.
    static const JSONValue table = Array{
        resource("tarnwick://repositories/local", "Local repositories", "Locally-tracked repos."),
        resource("tarnwick://repositories/remote", "Remote repositories", "Remote repos across accounts."),
        resource("tarnwick://repositories/unmapped", "Unmapped repositories", "Repos with no mapping."),
        resource("tarnwick://repositories/needs-attention", "Needs attention", "Repos needing action."),
        resource("tarnwick://mappings/candidates", "Mapping candidates", "Computed mapping candidates."),
        resource("tarnwick://reports/today", "Today report", "Today's summary + alignment."),
        resource("tarnwick://reports/week", "Week report", "This week's summary."),
        resource("tarnwick://settings", "Settings", "App config (no secrets)."),
        resource("tarnwick://audit-log", "Audit log", "Recent agent audit entries."),
    };
    return table;
}

const JSONValue& prompts()
{
    // No prompt takes parameters, so each descriptor carries an empty arguments array.
    static const JSONValue table = [] {
        Array list;
        for (const PromptRow& row : kPrompts)
            list.push_back(
                Object{{"name", std::string(row.name)}, {"description", row.description}, {"arguments", Array{}}});
        return JSONValue(std::move(list));
    }();
    return table;
}

JSONValue promptMessages(const std::string& name)
{
    // Linear search of the rows, in which the first name equal to the argument wins. For example,
    // for "cleanup_today" the result is
    // {"messages":[{"role":"user","content":{"type":"text","text":"Help me clean up today.
    // ..."}}]}.
    for (const PromptRow& row : kPrompts) {
        if (row.name != name)
            continue;
        const JSONValue message = Object{{"role", "user"}, {"content", Object{{"type", "text"}, {"text", row.text}}}};
        return Object{{"messages", Array{message}}};
    }
    // An unknown name yields an empty messages array rather than an error.
    return Object{{"messages", Array{}}};
}

} // namespace Catalog
