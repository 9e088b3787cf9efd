// The service's pure rules: argument decoding, the audit summary, the confirmation bindings and
// the proposal texts. They touch neither the store nor the environment.
#include "AgentCatalog.h"
#include "AgentService.h"
#include "StoredText.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The first `count` characters as the user sees them; a cut never splits one.
QString firstCharacters(const QString& text, qsizetype count)
{
    // A QString's size counts UTF-16 units, and a text never has more graphemes than units, so a
    // text this short needs no cut.
    if (text.size() <= count)
        return text;
    // Every boundary after the start ends one grapheme; the cut falls at the count-th one.
    // Example: "abcdé" with count 3 gives "abc". A text with fewer graphemes than count comes back
    // whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

// Booleans become "1" or "0"; anything else becomes its JSON text, so a string keeps its quotes.
QString plainText(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    return AgentJSON::from(&value).serializedText();
}

// The first text inside a value (a string, or a string or key within an array or object) that
// holds a character that hides or reorders text.
bool holdsHiddenText(const nlohmann::json& value)
{
    // Recurses into arrays and objects and checks object keys as well as values; numbers, booleans
    // and null never count.
    const auto hidden = [](const std::string& text) {
        return StoredText::hasHiddenCharacters(QString::fromStdString(text));
    };
    if (value.is_string())
        return hidden(value.get_ref<const std::string&>());
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), [](const nlohmann::json& v) { return holdsHiddenText(v); });
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            if (hidden(it.key()) || holdsHiddenText(it.value()))
                return true;
    return false;
}

// The JSON type each settings field takes as its value, and whether it names a repository.
struct FieldRule {
    // A phrase for error messages, such as "an array of strings".
    const char* expected;
    // The test a value must pass for this field.
    bool (*fits)(const nlohmann::json&);
    // True means the change must also name a repository with a string `repoId`.
    bool perRepository;
};

bool isText(const nlohmann::json& v)
{
    return v.is_string();
}
bool isTextList(const nlohmann::json& v)
{
    // An empty array passes.
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) { return e.is_string(); });
}
bool isMap(const nlohmann::json& v)
{
    return v.is_object();
}
bool isFlag(const nlohmann::json& v)
{
    return v.is_boolean();
}

// Built once on first use. A field also needs to be listed in AgentCatalog::settingsFields to be
// accepted.
const QHash<QString, FieldRule>& fieldRules()
{
    static const QHash<QString, FieldRule> rules{
        {QStringLiteral("category"), {"a string", isText, true}},
        {QStringLiteral("priority"), {"a string", isText, true}},
        {QStringLiteral("reminderRules"), {"an object", isMap, true}},
        {QStringLiteral("aliases"), {"an array of strings", isTextList, true}},
        {QStringLiteral("trackingEnabled"), {"true or false", isFlag, true}},
        {QStringLiteral("scanFolders"), {"an array of strings", isTextList, false}},
        {QStringLiteral("defaultCloneFolder"), {"a string", isText, false}},
        {QStringLiteral("dailyReviewTime"), {"a string", isText, false}},
    };
    return rules;
}

// A value as a settings summary shows it: a string as its characters, anything else as JSON.
QString summaryText(const nlohmann::json& value)
{
    // Unlike plainText, a string is shown without quotes.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return AgentJSON::from(&value).serializedText();
}

} // namespace

// Scalars are not allowed here. A parse failure or a non-object becomes an empty object, so a tool
// sees its arguments as absent rather than as an error.
AgentArgs AgentService::parseArgs(std::string_view text)
{
    std::optional<nlohmann::json> parsed = AgentArgsRead::parse(text, /*scalarsAllowed=*/false);
    if (!parsed || !parsed->is_object())
        return nlohmann::json::object();
    return std::move(*parsed);
}

// Builds a short one-line summary of the arguments, leaving out the confirmation token. A string
// value is cut to 60 characters after "key=". Any other value is written as key=JSON and cut to 80
// characters, key included. The joined line is cut to 200. Example: {"a":true,"b":"xyz"} gives
// "a=1 b=xyz".
QString AgentService::argsSummary(const AgentArgs& args)
{
    if (!args.is_object())
        return {};
    QStringList items;
    // The object's keys are kept in byte order of their UTF-8, which is code-point order.
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (it.key() == "confirmationToken")
            continue;
        const QString key = QString::fromStdString(it.key());
        if (it->is_string())
            items.push_back(key + QLatin1Char('=') +
                            firstCharacters(QString::fromStdString(it->get_ref<const std::string&>()), 60));
        else
            items.push_back(firstCharacters(key + QLatin1Char('=') + plainText(*it), 80));
    }
    return firstCharacters(items.join(QLatin1Char(' ')), 200);
}

// Says whether a confirmed proposal of this kind may run this tool. A cleanup plan authorises
// none, and a value outside the listed kinds falls through to false.
bool AgentService::kindAuthorizes(PendingProposal::Kind kind, const QString& tool)
{
    using Kind = PendingProposal::Kind;
    switch (kind) {
    case Kind::mapping:
        return tool == QLatin1String("apply_repository_mapping");
    case Kind::settingsChange:
    case Kind::scanFolders:
        return AgentCatalog::settingsFamilyTools().contains(tool);
    case Kind::markRemoteOnly:
        return tool == QLatin1String("mark_repository_remote_only");
    case Kind::markLocalOnly:
        return tool == QLatin1String("mark_repository_local_only");
    case Kind::markIgnored:
        return tool == QLatin1String("mark_repository_ignored");
    case Kind::recipe:
        return tool == QLatin1String("apply_settings_recipe");
    case Kind::cleanupPlan:
        return false;
    case Kind::safeGit:
        return AgentCatalog::gitTools().contains(tool);
    }
    return false;
}

// The argument keys a confirmation binds, for each tool, built once. A tool not listed gets an
// empty list.
QStringList AgentService::securityRelevantArgKeys(const QString& tool)
{
    static const QHash<QString, QStringList> keys = [] {
        QHash<QString, QStringList> out;
        const auto set = [&](std::initializer_list<const char*> tools, QStringList k) {
            for (const char* t : tools)
                out.insert(QString::fromLatin1(t), k);
        };
        set({"apply_repository_mapping"}, {QStringLiteral("remoteRepoId"), QStringLiteral("localRepoId")});
        set({"mark_repository_remote_only", "mark_repository_local_only", "mark_repository_ignored",
             "enable_repository_tracking", "disable_repository_tracking"},
            {QStringLiteral("repoId")});
        // remoteURL is never the agent's: the git tools put in the URLs git will talk to.
        // So is workTree: where core.worktree moves it, the checks name it; so are the main
        // repository a linked worktree shares its refs with, and the folders' own identities.
        const QStringList gitFolders{QStringLiteral("remoteURL"),      QStringLiteral("workTree"),
                                     QStringLiteral("sharesRefsWith"), QStringLiteral("workTreeIdentity"),
                                     QStringLiteral("gitDirIdentity"), QStringLiteral("commonDirIdentity")};
        set({"git_fetch", "git_pull_ff_only"}, QStringList{QStringLiteral("repoId")} + gitFolders);
        set({"update_scan_folders"}, {QStringLiteral("folders")});
        set({"set_default_clone_folder"}, {QStringLiteral("path")});
        set({"set_repository_category", "set_repository_priority"},
            {QStringLiteral("repoId"), QStringLiteral("value")});
        set({"set_repository_reminder_rules"}, {QStringLiteral("repoId"), QStringLiteral("rules")});
        set({"set_daily_review_time"}, {QStringLiteral("time")});
        set({"update_project_aliases"}, {QStringLiteral("repoId"), QStringLiteral("aliases")});
        // So is the commit a push sends.
        set({"git_push", "git_set_upstream_push"},
            QStringList{QStringLiteral("repoId"), QStringLiteral("branch"), QStringLiteral("tip")} + gitFolders);
        set({"apply_settings_recipe"}, {QStringLiteral("recipe"), QStringLiteral("recipeId")});
        return out;
    }();
    return keys.value(tool);
}

// Keeps only the bound keys that are present in the arguments, with their values as given. An
// absent key is left out rather than written as null, and a tool with no bound keys gives an empty
// object.
QString AgentService::canonicalArgsJSON(const QString& tool, const AgentArgs& args)
{
    AgentJSON::Object object;
    for (const QString& key : securityRelevantArgKeys(tool)) {
        const std::string k = key.toStdString();
        if (const nlohmann::json* value = AgentArgsRead::member(args, k.c_str()))
            object.emplace(k, anyToJSON(value));
    }
    return AgentJSON(std::move(object)).serializedText();
}

// Git tools are matched before the settings family, so a tool that is in both gets the safeGit
// kind. Any other tool has no proposal kind.
std::optional<PendingProposal::Kind> AgentService::proposalKind(const QString& tool)
{
    using Kind = PendingProposal::Kind;
    if (tool == QLatin1String("apply_repository_mapping"))
        return Kind::mapping;
    if (tool == QLatin1String("mark_repository_remote_only"))
        return Kind::markRemoteOnly;
    if (tool == QLatin1String("mark_repository_local_only"))
        return Kind::markLocalOnly;
    if (tool == QLatin1String("mark_repository_ignored"))
        return Kind::markIgnored;
    if (tool == QLatin1String("apply_settings_recipe"))
        return Kind::recipe;
    if (AgentCatalog::gitTools().contains(tool))
        return Kind::safeGit;
    if (AgentCatalog::settingsFamilyTools().contains(tool))
        return Kind::settingsChange;
    return std::nullopt;
}

// Returns a title and a body for the confirmation review. The repository label `s` is the
// `repoId`, else the `localRepoId`, else empty, except for a mapping.
std::pair<QString, QString> AgentService::proposalText(const QString& tool, const AgentArgs& args)
{
    // Only labels, read as the checks before them left the arguments.
    constexpr AgentArgsRead::Mistyped label = AgentArgsRead::Mistyped::absent;
    const std::optional<QString> local = AgentArgsRead::string(args, "localRepoId", label);
    // A mapping names the repository it binds, never a `repoId` it ignores: that one could make the
    // review read differently from what a confirmation allows.
    const QString s = tool == QLatin1String("apply_repository_mapping")
                          ? local.value_or(QString())
                          : AgentArgsRead::string(args, "repoId", label).value_or(local.value_or(QString()));
    // Read once here and used only by the two push texts below.
    const std::optional<QString> b = AgentArgsRead::string(args, "branch", label);
    const QString r = AgentArgsRead::string(args, "remoteRepoId", label).value_or(QString());

    if (tool == QLatin1String("mark_repository_ignored"))
        return {QStringLiteral("Ignore repository ") + s,
                QStringLiteral("DESTRUCTIVE: stops tracking ") + s +
                    QStringLiteral(" AND deletes its stored history in Tarnwick — work sessions, commits, snapshots, "
                                   "health and sync state. This cannot be undone.")};
    if (tool == QLatin1String("mark_repository_remote_only"))
        return {QStringLiteral("Mark ") + s + QStringLiteral(" as remote-only"),
                QStringLiteral("Flags ") + s + QStringLiteral(" as having no local clone.")};
    if (tool == QLatin1String("mark_repository_local_only"))
        return {QStringLiteral("Mark ") + s + QStringLiteral(" as local-only"),
                QStringLiteral("Flags ") + s + QStringLiteral(" as having no remote.")};
    if (tool == QLatin1String("apply_repository_mapping"))
        return {QStringLiteral("Map ") + s + QStringLiteral(" → ") + r,
                QStringLiteral("Links local repo ") + s + QStringLiteral(" to remote ") + r + QLatin1Char('.')};
    // Where git will go is what the user judges a git call by.
    const std::optional<QString> url = AgentArgsRead::string(args, "remoteURL", label);
    const QString remote = url && !url->isEmpty() ? QStringLiteral(" Remote: ") + *url : QString();
    // A push names the commit it sends (short id) and how many commits the remote lacks of it.
    QString pushed = b.value_or(QString());
    // Example: branch "main", tip "abcdef123" and tipCommits 1 give "main at abcdef1, 1 new
    // commit". A non-integer or missing count is kept as -1, which hides the count.
    if (const std::optional<QString> tip = AgentArgsRead::string(args, "tip", label); tip && !tip->isEmpty()) {
        const nlohmann::json* count = AgentArgsRead::member(args, "tipCommits");
        const qint64 n = count && count->is_number_integer() ? count->get<qint64>() : -1;
        pushed += QStringLiteral(" at ") + tip->left(7);
        if (n >= 0)
            pushed += QStringLiteral(", ") + QString::number(n) +
                      (n == 1 ? QStringLiteral(" new commit") : QStringLiteral(" new commits"));
    }
    // A plain push shows the branch part only when a branch was given. The upstream push below
    // always shows its parentheses, even when they are empty.
    if (tool == QLatin1String("git_push"))
        return {QStringLiteral("git push — ") + s,
                QStringLiteral("Pushes ") + s + (b ? QStringLiteral(" (") + pushed + QLatin1Char(')') : QString()) +
                    QStringLiteral(" to its remote.") + remote};
    if (tool == QLatin1String("git_pull_ff_only"))
        return {QStringLiteral("git pull --ff-only — ") + s,
                QStringLiteral("Fast-forward pulls ") + s + QStringLiteral(" from its remote.") + remote};
    if (tool == QLatin1String("git_fetch"))
        return {QStringLiteral("git fetch — ") + s,
                QStringLiteral("Fetches ") + s + QStringLiteral(" from its remote.") + remote};
    if (tool == QLatin1String("git_set_upstream_push"))
        return {QStringLiteral("git push -u — ") + s, QStringLiteral("Sets upstream and pushes ") + s +
                                                          QStringLiteral(" (") + pushed + QStringLiteral(").") +
                                                          remote};
    if (tool == QLatin1String("apply_settings_recipe"))
        return {QStringLiteral("Apply settings recipe"),
                QStringLiteral("Applies a settings recipe proposed by the agent.")};

    // The settings family falls back to key=value pairs of its bound keys, with strings shown
    // without quotes.
    QStringList parts;
    for (const QString& key : securityRelevantArgKeys(tool)) {
        const std::string k = key.toStdString();
        if (const nlohmann::json* value = AgentArgsRead::member(args, k.c_str()))
            parts.push_back(key + QLatin1Char('=') + summaryText(*value));
    }
    return {QStringLiteral("Apply ") + tool, parts.isEmpty() ? QStringLiteral("Settings change proposed by the agent.")
                                                             : parts.join(QStringLiteral(", "))};
}

// Turns one settings field change into the tool that applies it and that tool's arguments.
// Per-repository fields need a string `repoId` and fall back to an empty default when `value` is
// absent. The global fields check their value first, because `single` dereferences it. An unknown
// field gives nullopt.
std::optional<std::pair<QString, AgentArgs>> AgentService::settingsTool(const QString& field, const AgentArgs& change)
{
    const std::optional<QString> repoID = AgentArgsRead::string(change, "repoId");
    const nlohmann::json* value = AgentArgsRead::member(change, "value");
    const auto scoped = [&](const char* tool, const char* key,
                            nlohmann::json fallback) -> std::optional<std::pair<QString, AgentArgs>> {
        if (!repoID)
            return std::nullopt;
        AgentArgs args = nlohmann::json::object();
        args["repoId"] = repoID->toStdString();
        if (key)
            args[key] = value ? *value : std::move(fallback);
        return std::make_pair(QString::fromLatin1(tool), std::move(args));
    };
    const auto single = [&](const char* tool, const char* key) -> std::optional<std::pair<QString, AgentArgs>> {
        AgentArgs args = nlohmann::json::object();
        args[key] = *value;
        return std::make_pair(QString::fromLatin1(tool), std::move(args));
    };

    if (field == QLatin1String("category"))
        return scoped("set_repository_category", "value", "");
    if (field == QLatin1String("priority"))
        return scoped("set_repository_priority", "value", "");
    if (field == QLatin1String("reminderRules"))
        return scoped("set_repository_reminder_rules", "rules", nlohmann::json::object());
    if (field == QLatin1String("aliases"))
        return scoped("update_project_aliases", "aliases", nlohmann::json::array());
    if (field == QLatin1String("trackingEnabled")) {
        // Only an explicit false disables tracking; a missing or non-boolean value enables it.
        const bool disable = value && value->is_boolean() && !value->get<bool>();
        return scoped(disable ? "disable_repository_tracking" : "enable_repository_tracking", nullptr, {});
    }
    if (field == QLatin1String("scanFolders")) {
        if (!AgentArgsRead::stringList(change, "value"))
            return std::nullopt;
        return single("update_scan_folders", "folders");
    }
    if (field == QLatin1String("defaultCloneFolder")) {
        if (!value || !value->is_string())
            return std::nullopt;
        return single("set_default_clone_folder", "path");
    }
    if (field == QLatin1String("dailyReviewTime")) {
        if (!value || !value->is_string())
            return std::nullopt;
        return single("set_daily_review_time", "time");
    }
    return std::nullopt;
}

// The supported fields are listed in sorted order, so the hint does not depend on the catalog's
// order.
QString AgentService::unsupportedFieldHint(const QString& field)
{
    QStringList supported = AgentCatalog::settingsFields();
    supported.sort();
    return QStringLiteral("unsupported settings field `") + field + QStringLiteral("`; supported: ") +
           supported.join(QStringLiteral(", "));
}

// Returns an error code and a hint, or nullopt when the change is acceptable. The field must be in
// both the rule table and the catalog. A null `repoId` or `value` counts as absent. Example:
// "scanFolders" with no value gives not_found; with a value of 3 it gives invalid_params.
std::optional<std::pair<QString, QString>> AgentService::settingsChangeProblem(const QString& field,
                                                                               const AgentArgs& change)
{
    const auto found = fieldRules().constFind(field);
    if (found == fieldRules().cend() || !AgentCatalog::settingsFields().contains(field))
        return std::make_pair(QStringLiteral("not_found"), unsupportedFieldHint(field));
    const FieldRule& rule = *found;
    const auto present = [&](const char* key) -> const nlohmann::json* {
        const nlohmann::json* value = AgentArgsRead::member(change, key);
        return value && !value->is_null() ? value : nullptr;
    };
    if (rule.perRepository) {
        const nlohmann::json* repoID = present("repoId");
        if (!repoID)
            return std::make_pair(QStringLiteral("not_found"),
                                  QStringLiteral("field `") + field + QStringLiteral("` needs a `repoId`"));
        if (!repoID->is_string())
            return std::make_pair(QStringLiteral("invalid_params"), QStringLiteral("`repoId` must be a string"));
    }
    const nlohmann::json* value = present("value");
    // A repository's field without a value takes its empty default; a global one needs its value.
    if (!value && !rule.perRepository)
        return std::make_pair(QStringLiteral("not_found"), QStringLiteral("field `") + field +
                                                               QStringLiteral("` needs a `value`: ") +
                                                               QString::fromLatin1(rule.expected));
    if (value && !rule.fits(*value))
        return std::make_pair(QStringLiteral("invalid_params"), QStringLiteral("`value` of field `") + field +
                                                                    QStringLiteral("` must be ") +
                                                                    QString::fromLatin1(rule.expected));
    return std::nullopt;
}

// Names the key in backticks.
QString AgentService::hiddenTextHint(const QString& key)
{
    return QLatin1Char('`') + key + QStringLiteral("` must not hold control, invisible or text-direction characters");
}

// Returns the first key, in the order given, whose value holds hidden text at any depth; absent
// keys are skipped.
std::optional<QString> AgentService::hiddenTextKey(const AgentArgs& args, const QStringList& keys)
{
    for (const QString& key : keys) {
        const std::string k = key.toStdString();
        if (const nlohmann::json* value = AgentArgsRead::member(args, k.c_str()); value && holdsHiddenText(*value))
            return key;
    }
    return std::nullopt;
}
