#pragma once

#include "Models/AgentConfig.h"
#include "Models/GitHubAccount.h"
#include "Models/Prefs.h"
#include "Models/RepoConfig.h"
#include "Util/EnumText.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

class JsonIn;
class JsonWriter;

enum class AppConfigThemePref { system, light, dark };

template <> struct EnumTraits<AppConfigThemePref> {
    static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};

// The whole user configuration, persisted as the one object of "config.json". A default-made value
// is the default configuration: the environment's starting point, what a missing or bad file
// gives, and the fallback of every top-level key the reader does not find. No secret is kept here;
// tokens and keys live in the Keychain under the names the records give.
//
// Reading is lenient at the top level only: a missing or null key takes its default. A value of
// its field's form that the field cannot hold (a choice no version has, a level or an interval out
// of range) keeps that field's default where the reading notes such values (the configuration
// service does); anything else bad fails the whole read. Consumers apply their own further limits.
struct AppConfig {
    using ThemePref = AppConfigThemePref;

    QStringList scanFolders;
    qint64 scanIntervalMinutes = 10;
    QString dailyReviewTime = QStringLiteral("21:30"); // local "HH:mm"
    bool startAtLogin = false;
    bool showMenuBarIcon = true;
    ThemePref theme = ThemePref::system;
    ReminderPrefs reminders;
    std::vector<RepoConfig> repositories; // in enrolment order
    bool didOnboard = false;
    bool autoTrackNewRepos = true;
    QStringList ignoredRepoIDs;
    std::vector<GitHubAccount> accounts; // without their tokens
    SyncPrefs sync;
    AIPrefs ai;
    MappingPrefs mapping;
    AgentConfig agent;

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    // Scans are timed to the minute: a shorter interval is none.
    static constexpr qint64 minScanIntervalMinutes = 1;

    // The first value held here that the reader would pass over, named by its place in the file
    // ("agent.permissionLevel: no permission level -1"); none when every value reads back.
    std::optional<QString> refusedValue() const;

    // Every one of the 16 keys, always; nested records with all of theirs. A configuration with a
    // refused value marks the writer failed, so such a file is never written.
    void toJson(JsonWriter& w) const;
    static AppConfig fromJson(JsonIn& in);
    // Whether `name` is one of the 16 top-level keys.
    static bool isKey(std::string_view name);
};
