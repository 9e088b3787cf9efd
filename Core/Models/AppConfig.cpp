/*
 * Writes the whole user configuration as JSON and reads it back, with every top-level key
 * optional. One key table serves both fromJson, which sends each key it finds to a switch, and
 * isKey, which tests a name against the same 16 names. Before writing, toJson asks refusedValue
 * for any value the reader would reject. If there is one, it marks the writer failed. It then
 * writes every key, nesting the records' own JSON through record and recordArray.
 */
#include "AppConfig.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <algorithm>
#include <string>

namespace {

// Every key optional: a file written before a key existed reads that key's default.
constexpr std::array<JsonKey, 16> appConfigKeys{{
    {"accounts", KeyRule::Optional},
    {"agent", KeyRule::Optional},
    {"ai", KeyRule::Optional},
    {"autoTrackNewRepos", KeyRule::Optional},
    {"dailyReviewTime", KeyRule::Optional},
    {"didOnboard", KeyRule::Optional},
    {"ignoredRepoIDs", KeyRule::Optional},
    {"mapping", KeyRule::Optional},
    {"reminders", KeyRule::Optional},
    {"repositories", KeyRule::Optional},
    {"scanFolders", KeyRule::Optional},
    {"scanIntervalMinutes", KeyRule::Optional},
    {"showMenuBarIcon", KeyRule::Optional},
    {"startAtLogin", KeyRule::Optional},
    {"sync", KeyRule::Optional},
    {"theme", KeyRule::Optional},
}};

} // namespace

bool AppConfig::isKey(std::string_view name)
{
    // A linear search for an exact, case-sensitive match, so "Theme" is not a key.
    return std::any_of(appConfigKeys.begin(), appConfigKeys.end(),
                       [&](const JsonKey& key) { return key.name == name; });
}

std::optional<QString> AppConfig::refusedValue() const
{
    // A value that isKnownCase does not accept becomes a message naming its raw number, such as
    // "theme: no choice numbered 7".
    const auto choice = [](const QString& place, auto value) -> std::optional<QString> {
        if (isKnownCase(value))
            return std::nullopt;
        return QStringLiteral("%1: no choice numbered %2").arg(place).arg(qint64(value));
    };
    // The checks run in a fixed order and the first one that fails is returned. A file with both a
    // 0 interval and a bad theme is therefore reported only for the interval.
    if (scanIntervalMinutes < minScanIntervalMinutes)
        return QStringLiteral("scanIntervalMinutes: no scan interval of %1 minutes").arg(scanIntervalMinutes);
    if (auto why = choice(QStringLiteral("theme"), theme))
        return why;
    // The level is checked through its integer, so a level cast from an out-of-range number such
    // as 4 is caught here, as fromJson would reject it.
    if (!agentPermissionLevel(rawValue(agent.permissionLevel)))
        return QStringLiteral("agent.permissionLevel: no permission level %1").arg(rawValue(agent.permissionLevel));
    if (auto why = choice(QStringLiteral("sync.interval"), sync.interval))
        return why;
    if (auto why = choice(QStringLiteral("ai.provider"), ai.provider))
        return why;
    // The index goes into the place, so a bad priority on the third repository is reported as
    // "repositories[2].priority: ...".
    for (std::size_t i = 0; i < repositories.size(); ++i)
        if (auto why = choice(QStringLiteral("repositories[%1].priority").arg(i), repositories[i].priority))
            return why;
    return std::nullopt;
}

void AppConfig::toJson(JsonWriter& w) const
{
    // Writing carries on after fail; the refusal rests on the writer's failed state, not on an
    // early return.
    if (const std::optional<QString> why = refusedValue())
        w.fail(*why);
    w.beginObject(keptMembers);
    // accounts and repositories are arrays of records, so the key is written first and recordArray
    // writes each record as one element.
    w.key("accounts");
    w.recordArray(accounts);
    w.record("agent", agent);
    w.record("ai", ai);
    w.field("autoTrackNewRepos", autoTrackNewRepos);
    w.field("dailyReviewTime", dailyReviewTime);
    w.field("didOnboard", didOnboard);
    w.field("ignoredRepoIDs", ignoredRepoIDs);
    w.record("mapping", mapping);
    w.record("reminders", reminders);
    w.key("repositories");
    w.recordArray(repositories);
    w.field("scanFolders", scanFolders);
    w.field("scanIntervalMinutes", scanIntervalMinutes);
    w.field("showMenuBarIcon", showMenuBarIcon);
    w.field("startAtLogin", startAtLogin);
    w.record("sync", sync);
    w.field("theme", theme);
    w.endObject();
}

AppConfig AppConfig::fromJson(JsonIn& in)
{
    enum {
        Accounts,
        Agent,
        Ai,
        AutoTrackNewRepos,
        DailyReviewTime,
        DidOnboard,
        IgnoredRepoIDs,
        Mapping,
        Reminders,
        Repositories,
        ScanFolders,
        ScanIntervalMinutes,
        ShowMenuBarIcon,
        StartAtLogin,
        Sync,
        Theme
    };
    // Every field starts at its default, so any key the reader never visits keeps it.
    AppConfig c;
    in.readObject(
        "AppConfig", appConfigKeys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case Accounts:
                c.accounts = v.recordList<GitHubAccount>();
                break;
            case Agent:
                c.agent = AgentConfig::fromJson(v);
                break;
            case Ai:
                c.ai = AIPrefs::fromJson(v);
                break;
            case AutoTrackNewRepos:
                c.autoTrackNewRepos = v.boolean();
                break;
            case DailyReviewTime:
                c.dailyReviewTime = v.string();
                break;
            case DidOnboard:
                c.didOnboard = v.boolean();
                break;
            case IgnoredRepoIDs:
                c.ignoredRepoIDs = v.stringList();
                break;
            case Mapping:
                c.mapping = MappingPrefs::fromJson(v);
                break;
            case Reminders:
                c.reminders = ReminderPrefs::fromJson(v);
                break;
            case Repositories:
                c.repositories = v.recordList<RepoConfig>();
                break;
            case ScanFolders:
                c.scanFolders = v.stringList();
                break;
            case ScanIntervalMinutes: {
                // A value below minScanIntervalMinutes, such as 0 or -5, throws JsonValueError and
                // is never stored. refusedValue holds writing to the same limit.
                const qint64 minutes = v.integer();
                if (minutes < minScanIntervalMinutes)
                    throw JsonValueError("no scan interval of " + std::to_string(minutes) + " minutes");
                c.scanIntervalMinutes = minutes;
                break;
            }
            case ShowMenuBarIcon:
                c.showMenuBarIcon = v.boolean();
                break;
            case StartAtLogin:
                c.startAtLogin = v.boolean();
                break;
            case Sync:
                c.sync = SyncPrefs::fromJson(v);
                break;
            case Theme:
                c.theme = v.enumValue<ThemePref>();
                break;
            }
        },
        &c.keptMembers);
    return c;
}
