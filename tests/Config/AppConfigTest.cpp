/*
 * Tests AppConfig's JSON reading and writing through Json::decode and Json::encode. The tests
 * cover the defaults, strict refusal of badly typed or incomplete values, repository entries, a
 * full round trip, and unknown keys, which are kept in keptMembers and written back unchanged.
 * Data-driven rows pair a JSON text with whether it should read. Most checks compare encoded text
 * rather than single fields, so one comparison covers every member and also the key order.
 */
#include "Models/AppConfig.h"

#include "ConfigFiles.h"
#include "Models/SettingsSection.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// The sixteen top-level keys in the sorted order in which the encoder writes them. The list is
// also used to build the row in which every key is null.
const QStringList kTopLevelKeys{"accounts",
                                "agent",
                                "ai",
                                "autoTrackNewRepos",
                                "dailyReviewTime",
                                "didOnboard",
                                "ignoredRepoIDs",
                                "mapping",
                                "reminders",
                                "repositories",
                                "scanFolders",
                                "scanIntervalMinutes",
                                "showMenuBarIcon",
                                "startAtLogin",
                                "sync",
                                "theme"};

// An account entry with every key present. One row removes syncEnabled from it to show that the
// key is required.
const char* kAccount = R"({"authType":"pat","displayName":"Work","id":"6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162",)"
                       R"("keychainRef":"com.orvel.tarnwick.account.6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162",)"
                       R"("status":"unchecked","syncEnabled":true,"username":""})";

// A repository holding only id, name, localPath and addedAt. The "-key" rows of repositoryReading
// show that each of these is required.
const char* kMinimalRepo = R"({"id":"/home/dev/src/tarn","name":"tarn","localPath":"/home/dev/src/tarn",)"
                           R"("addedAt":"2025-03-01T09:30:00Z"})";

// Returns a Result, which is tested with ok() and error() and dereferenced only after ok().
Result<AppConfig> read(const std::string& json)
{
    return Json::decode<AppConfig>(json);
}

// The keys of the written object, in the order they appear.
QStringList writtenKeys(const std::string& json)
{
    QStringList keys;
    // ordered_json keeps keys in the order they appear in the text, whereas nlohmann::json sorts
    // them, so this list shows the order the encoder actually wrote.
    const auto object = nlohmann::ordered_json::parse(json);
    for (const auto& item : object.items())
        keys << QString::fromStdString(item.key());
    return keys;
}

} // namespace

class AppConfigTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultConfigurationHoldsTheDocumentedDefaults()
    {
        // A default-constructed configuration, which every other expectation of defaults in this
        // file rests on.
        const AppConfig c;
        QVERIFY(c.scanFolders.isEmpty());
        QCOMPARE(c.scanIntervalMinutes, 10);
        QCOMPARE(c.dailyReviewTime, QStringLiteral("21:30"));
        QVERIFY(!c.startAtLogin);
        QVERIFY(c.showMenuBarIcon);
        QCOMPARE(c.theme, AppConfig::ThemePref::system);
        QVERIFY(c.repositories.empty());
        QVERIFY(!c.didOnboard);
        QVERIFY(c.autoTrackNewRepos);
        QVERIFY(c.ignoredRepoIDs.isEmpty());
        QVERIFY(c.accounts.empty());

        const ReminderPrefs r = c.reminders;
        QVERIFY(r.needsPush && r.needsCommit && r.behindRemote && r.staleDirty && r.endDayReview);
        QCOMPARE(r.pushAfterMinutes, 120);
        QCOMPARE(r.commitAfterWorkMinutes, 60);
        QCOMPARE(r.staleDirtyAfterDays, 3);

        QCOMPARE(c.sync.interval, SyncPrefs::Interval::m30);
        QVERIFY(c.sync.syncOnStart && !c.sync.wifiOnly && c.sync.syncPrivate && !c.sync.syncArchived);

        QCOMPARE(c.ai.provider, AIPrefs::Provider::disabled);
        QCOMPARE(c.ai.anthropicModel, QStringLiteral("claude-opus-4-8"));
        QCOMPARE(c.ai.ollamaModel, QStringLiteral("llama3.1"));
        QCOMPARE(c.ai.ollamaBaseURL, QStringLiteral("http://127.0.0.1:11434"));
        QVERIFY(c.ai.includeDiffStat);
        QCOMPARE(c.ai.keychainRef, QStringLiteral("com.orvel.tarnwick.ai.key"));

        QVERIFY(c.mapping.autoMapByURL && !c.mapping.askBeforeMapping && c.mapping.ignoreRemoteArchived);
        QCOMPARE(c.mapping.defaultCloneFolder, QStringLiteral("~/Developer"));

        QVERIFY(c.agent.enabled);
        QCOMPARE(c.agent.permissionLevel, AgentPermissionLevel::applySettings);
        QVERIFY(c.agent.allowedRoots.isEmpty());
        QCOMPARE(c.agent.maxScanDepth, 6);
        QVERIFY(c.agent.requireGuiConfirmation);
        // The threshold is unset by default, so the written file leaves it out, as checked further
        // down.
        QVERIFY(!c.agent.autoApproveConfidenceThreshold.has_value());
        QVERIFY(c.agent.socketPath.isEmpty());
    }

    void defaultsAreWrittenInFullWithSortedKeys()
    {
        const std::string text = defaultText();
        QCOMPARE(writtenKeys(text), kTopLevelKeys);
        const auto json = nlohmann::json::parse(text);
        // These member counts show that every field of each nested object is written, rather than
        // only those that differ from their defaults.
        QCOMPARE(json.size(), std::size_t(16));
        QCOMPARE(json["reminders"].size(), std::size_t(8));
        QCOMPARE(json["sync"].size(), std::size_t(5));
        QCOMPARE(json["ai"].size(), std::size_t(6));
        QCOMPARE(json["mapping"].size(), std::size_t(4));
        QVERIFY(json["theme"] == "system");
        QVERIFY(json["sync"]["interval"] == "m30");
        QVERIFY(json["ai"]["provider"] == "disabled");
        // The permission level is written as an integer, and presentValuesWin shows that 3 reads
        // as safeGit.
        QVERIFY(json["agent"]["permissionLevel"] == 2);
        QVERIFY(!json["agent"].contains("autoApproveConfidenceThreshold"));
        QVERIFY(json["accounts"].is_array() && json["repositories"].is_array());
    }

    // Missing and null keys at the top level take their defaults; writing back restores all 16.
    void absentTopLevelKeysReadAsDefaults_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty object") << "{}";
        QString allNull;
        // Builds {"accounts":null,"agent":null,...}, putting a brace before the first pair and a
        // comma before each later one.
        for (const QString& key : kTopLevelKeys)
            allNull += (allNull.isEmpty() ? "{" : ",") + QStringLiteral("\"%1\":null").arg(key);
        QTest::newRow("every key null") << allNull + "}";
    }

    void absentTopLevelKeysReadAsDefaults()
    {
        QFETCH(QString, json);
        const auto c = read(json.toStdString());
        QVERIFY2(c.ok(), qPrintable(c.error()));
        // Encoding a configuration read from all-absent or all-null keys must give exactly the
        // text of a default configuration.
        QCOMPARE(Json::encode(*c), defaultText());
    }

    void topLevelReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("reads");

        // A null top-level key reads as its default. A nested object that is present, however,
        // must hold every key, as the missing wifiOnly, the null behindRemote and the empty
        // mapping rows show.
        QTest::newRow("sync null") << R"({"sync":null})" << true;
        QTest::newRow("sync without wifiOnly")
            << R"({"sync":{"interval":"h1","syncArchived":false,"syncOnStart":true,"syncPrivate":true}})" << false;
        QTest::newRow("sync complete")
            << R"({"sync":{"interval":"h1","syncArchived":false,"syncOnStart":true,"syncPrivate":true,"wifiOnly":true}})"
            << true;
        QTest::newRow("theme dark") << R"({"theme":"dark"})" << true;
        // Unknown keys are kept, so their values must still be valid JSON. This is why the bare
        // word, the empty element and the leading zero are refused.
        QTest::newRow("unknown key holding JSON") << R"({"legacyOption":[1,{"a":"b"}]})" << true;
        QTest::newRow("unknown key holding a bare word") << R"({"legacyOption":tru})" << false;
        QTest::newRow("unknown key holding an empty element") << R"({"legacyOption":[1,,2]})" << false;
        QTest::newRow("unknown key holding a leading zero") << R"({"legacyOption":01})" << false;
        // Enum raw values are matched exactly, including case.
        QTest::newRow("theme capitalised") << R"({"theme":"Dark"})" << false;
        QTest::newRow("theme unknown") << R"({"theme":"sepia"})" << false;
        // No interval under a minute: read by the configuration service, such a value takes its
        // default alone (ConfigServiceTest); a strict reading refuses it.
        QTest::newRow("interval zero") << R"({"scanIntervalMinutes":0})" << false;
        QTest::newRow("interval negative") << R"({"scanIntervalMinutes":-5})" << false;
        // Any whole number of at least one is accepted, not only the values the picker offers.
        QTest::newRow("interval of none of the picker's options") << R"({"scanIntervalMinutes":7})" << true;
        QTest::newRow("interval as text") << R"({"scanIntervalMinutes":"10"})" << false;
        QTest::newRow("interval fractional") << R"({"scanIntervalMinutes":1.5})" << false;
        QTest::newRow("boolean as text") << R"({"didOnboard":"true"})" << false;
        QTest::newRow("boolean as number") << R"({"startAtLogin":1})" << false;
        // The review time is read as free text, with no check of its format.
        QTest::newRow("review time not validated") << R"({"dailyReviewTime":"soon"})" << true;
        QTest::newRow("reminders lacking staleDirtyAfterDays")
            << R"({"reminders":{"behindRemote":true,"commitAfterWorkMinutes":60,"endDayReview":true,)"
               R"("needsCommit":true,"needsPush":true,"pushAfterMinutes":120,"staleDirty":true}})"
            << false;
        QTest::newRow("reminders key null")
            << R"({"reminders":{"behindRemote":null,"commitAfterWorkMinutes":60,"endDayReview":true,)"
               R"("needsCommit":true,"needsPush":true,"pushAfterMinutes":120,"staleDirty":true,"staleDirtyAfterDays":3}})"
            << false;
        QTest::newRow("mapping empty object") << R"({"mapping":{}})" << false;
        QTest::newRow("ai provider unknown")
            << R"({"ai":{"anthropicModel":"m","includeDiffStat":true,"keychainRef":"k","ollamaBaseURL":"u",)"
               R"("ollamaModel":"o","provider":"openai"}})"
            << false;
        QTest::newRow("ai as array") << R"({"ai":[]})" << false;
        QTest::newRow("account complete") << QStringLiteral(R"({"accounts":[%1]})").arg(kAccount) << true;
        QTest::newRow("account without syncEnabled")
            << QStringLiteral(R"({"accounts":[%1]})").arg(QString(kAccount).remove(R"("syncEnabled":true,)")) << false;
        // Unlike sync, reminders, mapping and ai, an empty agent object reads, with every agent
        // key taking its default.
        QTest::newRow("agent empty object") << R"({"agent":{}})" << true;
        // Levels run up to 3 (safeGit), so 4 is out of range.
        QTest::newRow("agent level out of range") << R"({"agent":{"permissionLevel":4}})" << false;
        QTest::newRow("agent level as text") << R"({"agent":{"permissionLevel":"2"}})" << false;
        QTest::newRow("scan folder not text") << R"({"scanFolders":["/src",3]})" << false;
        QTest::newRow("ignored ids as text") << R"({"ignoredRepoIDs":"/src/a"})" << false;
        QTest::newRow("repositories as object") << R"({"repositories":{}})" << false;
        // The root must be a JSON object, so an array or a string is refused.
        QTest::newRow("not an object") << R"([])" << false;
        QTest::newRow("text") << R"("config")" << false;
    }

    void topLevelReading()
    {
        QFETCH(QString, json);
        QFETCH(bool, reads);
        const auto c = read(json.toStdString());
        // If a row behaves unexpectedly, the message shows either the error text or "read".
        QVERIFY2(c.ok() == reads, qPrintable(c.ok() ? QStringLiteral("read") : c.error()));
        // Every refusal must carry an error message that is not empty.
        if (!reads)
            QVERIFY(!c.error().isEmpty());
    }

    void presentValuesWin()
    {
        const auto c = read(R"({"scanIntervalMinutes":7,"theme":"dark","didOnboard":true,)"
                            R"("scanFolders":["/src","/work"],"agent":{"permissionLevel":3}})");
        QVERIFY2(c.ok(), qPrintable(c.error()));
        QCOMPARE(c->scanIntervalMinutes, 7);
        QCOMPARE(c->theme, AppConfig::ThemePref::dark);
        QVERIFY(c->didOnboard);
        QCOMPARE(c->scanFolders, (QStringList{"/src", "/work"}));
        QCOMPARE(c->agent.permissionLevel, AgentPermissionLevel::safeGit);
        // Inside an agent object that is present, keys left out keep their defaults, so
        // maxScanDepth stays 6.
        QCOMPARE(c->agent.maxScanDepth, 6);
    }

    void minimalRepositoryTakesItsDefaults()
    {
        const auto c = read(QStringLiteral(R"({"repositories":[%1]})").arg(kMinimalRepo).toStdString());
        QVERIFY2(c.ok(), qPrintable(c.error()));
        QCOMPARE(c->repositories.size(), std::size_t(1));
        const RepoConfig& r = c->repositories[0];
        QCOMPARE(r.id, QStringLiteral("/home/dev/src/tarn"));
        QCOMPARE(r.defaultBranch, QStringLiteral("main"));
        QCOMPARE(r.priority, RepoConfig::Priority::normal);
        QVERIFY(r.trackingEnabled && !r.ignoreUntracked && r.aliases.isEmpty());
        // None of the optional members is set when its key is absent.
        QVERIFY(!r.displayName && !r.remoteURL && !r.category && !r.staleDaysThreshold && !r.colorHex &&
                !r.preferredAccountID);
        QCOMPARE(r.addedAt, *IsoDate::parse("2025-03-01T09:30:00Z"));

        // When written, members with defaults are always present and optional members that are
        // unset are left out.
        const auto written = nlohmann::json::parse(Json::encode(r));
        for (const char* key : {"defaultBranch", "priority", "trackingEnabled", "ignoreUntracked", "aliases"})
            QVERIFY2(written.contains(key), key);
        for (const char* key :
             {"displayName", "remoteURL", "category", "staleDaysThreshold", "colorHex", "preferredAccountID"})
            QVERIFY2(!written.contains(key), key);
        QVERIFY(written["priority"] == "normal");
    }

    void repositoryReading_data()
    {
        QTest::addColumn<QString>("extra"); // appended to the minimal entry, or a key to drop ("-key")
        QTest::addColumn<bool>("reads");
        // Null is accepted for these repository keys and gives their defaults or leaves them
        // unset.
        QTest::newRow("optional keys null")
            << R"("displayName":null,"remoteURL":null,"defaultBranch":null,"priority":null,"aliases":null,)"
               R"("trackingEnabled":null,"staleDaysThreshold":null)"
            << true;
        QTest::newRow("priority high") << R"("priority":"high")" << true;
        QTest::newRow("priority unknown") << R"("priority":"urgent")" << false;
        QTest::newRow("threshold as text") << R"("staleDaysThreshold":"3")" << false;
        QTest::newRow("aliases not a list") << R"("aliases":"tarn")" << false;
        QTest::newRow("bad date") << R"("addedAt":"2025-03-01")" << false;
        // A row starting with '-' removes that required key from the minimal entry instead of
        // adding one.
        QTest::newRow("without addedAt") << "-addedAt" << false;
        QTest::newRow("without id") << "-id" << false;
        QTest::newRow("without name") << "-name" << false;
        QTest::newRow("without localPath") << "-localPath" << false;
    }

    void repositoryReading()
    {
        QFETCH(QString, extra);
        QFETCH(bool, reads);
        // ordered_json keeps the entry's key order. Assigning a key replaces the existing value or
        // appends a new key.
        auto repo = nlohmann::ordered_json::parse(kMinimalRepo);
        if (extra.startsWith('-')) {
            repo.erase(extra.mid(1).toStdString());
        } else {
            // Wraps the row's text in braces so it parses as an object; for example
            // "priority":"high" becomes {"priority":"high"}.
            const auto changes = nlohmann::ordered_json::parse(std::string("{") + extra.toStdString() + "}");
            for (const auto& item : changes.items())
                repo[item.key()] = item.value();
        }
        const auto c = read(R"({"repositories":[)" + repo.dump() + "]}");
        QVERIFY2(c.ok() == reads, qPrintable(c.ok() ? QStringLiteral("read") : c.error()));
    }

    void fullConfigurationRoundTrips()
    {
        AppConfig c;
        c.scanFolders = {"/home/dev/src", "/home/dev/work"};
        c.scanIntervalMinutes = 5;
        c.dailyReviewTime = "18:00";
        c.startAtLogin = true;
        c.showMenuBarIcon = false;
        c.theme = AppConfig::ThemePref::light;
        c.reminders.needsPush = false;
        c.reminders.staleDirtyAfterDays = 7;
        RepoConfig r;
        r.id = r.localPath = "/home/dev/src/tarn";
        r.name = "tarn";
        // The quotes and the non-ASCII character check that the writer escapes text and the reader
        // unescapes it.
        r.displayName = "Tarn \"main\" ✓";
        r.remoteURL = "git@github.com:dev/tarn.git";
        r.defaultBranch = "trunk";
        // An empty category is still set, and the round trip must keep it apart from an unset one.
        r.category = "";
        r.priority = RepoConfig::Priority::high;
        r.trackingEnabled = false;
        r.ignoreUntracked = true;
        // A threshold of zero is set, not absent, and must survive the round trip as zero.
        r.staleDaysThreshold = 0;
        r.colorHex = "#FF8800";
        // Adds 750 ms. The written date keeps whole seconds, so 09:30:00.750 reads back as
        // 09:30:00, which is why the expected values below are truncated.
        r.addedAt = IsoDate::parse("2025-03-01T09:30:00Z")->addMSecs(750);
        r.preferredAccountID = "6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162";
        r.aliases = {"tarnwick", "tw"};
        // Two identical entries, to check that both are kept in order.
        c.repositories = {r, r};
        c.didOnboard = true;
        c.autoTrackNewRepos = false;
        c.ignoredRepoIDs = {"/tmp/scratch"};
        // Takes its accounts from a decoded kAccount rather than setting each field by hand.
        c.accounts =
            Json::decode<AppConfig>(QStringLiteral(R"({"accounts":[%1]})").arg(kAccount).toStdString())->accounts;
        c.sync.interval = SyncPrefs::Interval::manual;
        c.ai.provider = AIPrefs::Provider::ollama;
        c.mapping.defaultCloneFolder = "/srv/clones";
        c.agent.permissionLevel = AgentPermissionLevel::readOnly;
        c.agent.autoApproveConfidenceThreshold = 90;

        const std::string text = Json::encode(c);
        const auto back = read(text);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        // Writing what was read must give the same text, byte for byte.
        QCOMPARE(Json::encode(*back), text);
        QCOMPARE(back->repositories.size(), std::size_t(2));
        QCOMPARE(back->repositories[0].addedAt, IsoDate::wholeSeconds(r.addedAt));
        // Once its date is truncated, the source repository must equal the second entry that was
        // read back.
        r.addedAt = IsoDate::wholeSeconds(r.addedAt);
        QCOMPARE(back->repositories[1], r);
        QCOMPARE(back->reminders, c.reminders);
        QCOMPARE(back->sync, c.sync);
        QCOMPARE(back->ai, c.ai);
        QCOMPARE(back->mapping, c.mapping);
        // A threshold that is set is written out and reads back as 90.
        QCOMPARE(back->agent.autoApproveConfidenceThreshold, std::optional<qint64>(90));
    }

    // Settings a newer version wrote, at the top and inside the nested objects, come back from a
    // read and a write exactly as they stood, in key order among ours.
    void unknownKeysAreWrittenBackUnchanged_data()
    {
        QTest::addColumn<QString>("known"); // a line of the written file
        QTest::addColumn<QString>("added"); // lines a newer version put after it
        QTest::newRow("top level, number") << R"(  "accounts": [],)"
                                           << R"(  "accountsArchive": 1,)";
        QTest::newRow("top level, object")
            << R"(  "autoTrackNewRepos": true,)"
            << "  \"betaChannel\": {\n    \"name\": \"nightly\",\n    \"at\": [1, 2.50, -0e3]\n  },";
        QTest::newRow("top level, null") << R"(  "startAtLogin": false,)"
                                         << R"(  "startMinimised": null,)";
        QTest::newRow("inside agent") << R"(    "enabled": true,)"
                                      << R"(    "futureLimit": 1.5e3,)";
        QTest::newRow("inside reminders") << R"(    "needsPush": true,)"
                                          << R"(    "nightQuiet": "22:00",)";
        QTest::newRow("inside a repository") << R"(      "name": "app",)"
                                             << R"(      "pinned": [true, false, "\u00e9\n"],)";
        QTest::newRow("inside sync") << R"(    "syncPrivate": true,)"
                                     << R"(    "syncTags": false,)";
        QTest::newRow("inside ai") << R"(    "ollamaModel": "llama3.1",)"
                                   << R"(    "openaiModel": "x",)";
        QTest::newRow("inside mapping") << R"(    "defaultCloneFolder": "~/Developer",)"
                                        << R"(    "depth": 3,)";
    }

    void unknownKeysAreWrittenBackUnchanged()
    {
        QFETCH(QString, known);
        QFETCH(QString, added);
        AppConfig config;
        RepoConfig repo;
        repo.id = repo.localPath = QStringLiteral("/home/dev/src/app");
        repo.name = QStringLiteral("app");
        repo.addedAt = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
        config.repositories.push_back(repo);
        // One repository is included so that the repository lines that the rows add to exist.
        const QString ours = QString::fromStdString(Json::encode(config));
        const QString line = known + QLatin1Char('\n');
        // The known line, with its indentation and newline, must occur exactly once so that the
        // insertion lands in a single place.
        QCOMPARE(ours.count(line), 1);
        QString newer = ours;
        // Each added key sorts directly after the known key, so it sits where a sorted write would
        // put it; "accountsArchive" after "accounts" is one example.
        newer.replace(line, line + added + QLatin1Char('\n'));

        const auto c = read(newer.toStdString());
        QVERIFY2(c.ok(), qPrintable(c.error()));
        QCOMPARE(QString::fromStdString(Json::encode(*c)), newer);
        // What this version reads is read as before.
        AppConfig understood = *c;
        // Once every keptMembers set is cleared, the text must equal the file written before the
        // keys were added.
        understood.keptMembers.clear();
        understood.agent.keptMembers.clear();
        understood.reminders.keptMembers.clear();
        understood.sync.keptMembers.clear();
        understood.ai.keptMembers.clear();
        understood.mapping.keptMembers.clear();
        understood.repositories[0].keptMembers.clear();
        QCOMPARE(QString::fromStdString(Json::encode(understood)), ours);
    }

    // A key the file spells with escapes is kept under the key it names.
    void escapedUnknownKeyIsKept()
    {
        // The escapes inside both keys must be decoded, so the kept keys are the plain names
        // "legacy" and "future".
        const auto c = read(R"({"agent":{"fut\u0075re":[1, {"a": "b"}]},"lega\u0063y":true})");
        QVERIFY2(c.ok(), qPrintable(c.error()));
        // Kept values are stored as raw JSON text, with their spacing intact, as the agent value
        // shows.
        QCOMPARE(c->keptMembers, (JsonKeptMembers{{"legacy", "true"}}));
        QCOMPARE(c->agent.keptMembers, (JsonKeptMembers{{"future", R"([1, {"a": "b"}])"}}));
    }

    void enumRawValues()
    {
        QCOMPARE(rawValue(AppConfig::ThemePref::dark), QStringLiteral("dark"));
        QCOMPARE(fromRawValue<AppConfig::ThemePref>("system"), AppConfig::ThemePref::system);
        QCOMPARE(fromRawValue<SyncPrefs::Interval>("h1"), SyncPrefs::Interval::h1);
        // Lookup by raw value is exact, so "1h" finds nothing even though "h1" does.
        QCOMPARE(fromRawValue<SyncPrefs::Interval>("1h"), std::nullopt);
        QCOMPARE(fromRawValue<AIPrefs::Provider>("anthropic"), AIPrefs::Provider::anthropic);
        QCOMPARE(fromRawValue<AIPrefs::Provider>("Anthropic"), std::nullopt);
        // allCases is usable at compile time and lists the cases in declaration order: low,
        // normal, high.
        constexpr auto priorities = allCases<RepoConfig::Priority>();
        QCOMPARE(priorities.size(), std::size_t(3));
        QCOMPARE(rawValue(priorities[0]), QStringLiteral("low"));
        QCOMPARE(rawValue(priorities[1]), QStringLiteral("normal"));
        QCOMPARE(rawValue(priorities[2]), QStringLiteral("high"));
        QStringList sections;
        for (SettingsSection s : allCases<SettingsSection>())
            sections << rawValue(s);
        // The settings sections in the order allCases lists them.
        QCOMPARE(sections, (QStringList{"general", "repositories", "reminders", "sync", "ai", "agent"}));
    }

    void syncPeriods_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("minutes"); // 0: no periodic sync
        QTest::newRow("manual") << "manual" << 0;
        QTest::newRow("m15") << "m15" << 15;
        QTest::newRow("m30") << "m30" << 30;
        QTest::newRow("h1") << "h1" << 60;
    }

    void syncPeriods()
    {
        QFETCH(QString, interval);
        QFETCH(int, minutes);
        // value_or(0) makes a missing period compare as 0, which is what the manual row expects.
        const auto period = SyncPrefs::periodMinutes(*fromRawValue<SyncPrefs::Interval>(interval));
        QCOMPARE(period.value_or(0), minutes);
    }
};

TARNWICK_TEST(AppConfigTest)
#include "AppConfigTest.moc"
