/*
 * Checks the tool, resource and prompt catalogs that the bridge process announces, by starting it,
 * sending list and get requests, and inspecting both the parsed replies and the raw reply bytes.
 * The tools listing is fetched once in initTestCase and shared by every tool test through the
 * class fields. The resource and prompt tests start their own bridge. Expected counts, positions,
 * level tags and exact schemas are fixed in the test data, so any catalog change must update them
 * together.
 */
#include "BridgeProcess.h"
#include "TestRegistry.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

using nlohmann::json;

// The tools, resources and prompts `tarnwick-mcp` announces, read the way a client reads them.
namespace {

// One reply to a list request, kept both as the bytes the bridge wrote and as its parsed "result"
// member, so tests can check the JSON value and how it was encoded.
struct Listing {
    QByteArray raw; // the reply line as written
    // The reply's "result" member, or a null json when the reply has no such key or the bridge
    // failed to start.
    json result;
};

// Starts a fresh bridge, sends one request with id 1 and no params, and reads exactly one reply
// line. If start() fails it returns an empty Listing, which makes later is_array and size checks
// fail. The result of finishesCleanly is not checked here.
Listing list(const char* method)
{
    // The socket path names no existing socket, yet the list requests are still expected to be
    // answered.
    BridgeProcess bridge(QStringLiteral("/nonexistent/agent.sock"));
    if (!bridge.start())
        return {};
    bridge.sendLine({{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}});
    Listing listing;
    listing.raw = bridge.readLine();
    // Parsing with exceptions turned off, and then taking "result" with a null default, leaves
    // result null when the reply carries no result.
    listing.result = json::parse(listing.raw.toStdString(), nullptr, false).value("result", json());
    bridge.finishesCleanly();
    return listing;
}

// The exact inputSchema of a tool that takes no arguments. Tests compare whole schemas against it
// for equality, so one extra key makes a schema no longer count as argument-free.
const json noArgs = {{"type", "object"}, {"additionalProperties", false}};

// Returns the first tool whose "name" equals name, or a null json when none matches. Callers test
// is_object() to tell the two cases apart.
json toolNamed(const json& tools, const std::string& name)
{
    for (const json& t : tools)
        if (t["name"] == name)
            return t;
    return nullptr;
}

} // namespace

// Each test slot runs against the same tools array, read once from tools/list in initTestCase.
class BridgeCatalogTest : public QObject {
    Q_OBJECT

    Listing toolsListing;
    // The "tools" array from the shared listing; initTestCase verifies it is an array before any
    // other slot runs.
    json tools;

private Q_SLOTS:
    void initTestCase()
    {
        toolsListing = list("tools/list");
        tools = toolsListing.result["tools"];
        QVERIFY(tools.is_array());
    }

    // Positions are 1-based catalog positions. They mark the section boundaries that
    // levelsFollowTheCatalogSections encodes as 0-based indices. For example, "first propose tool"
    // at position 32 is index 31.
    void toolsAreListedInCatalogOrder_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 1 << "list_accounts";
        QTest::newRow("last read tool") << 31 << "sync_remote_inventory_now";
        QTest::newRow("first propose tool") << 32 << "propose_repository_mapping";
        QTest::newRow("first apply tool") << 35 << "apply_repository_mapping";
        QTest::newRow("recipe") << 50 << "apply_settings_recipe";
        QTest::newRow("first git tool") << 51 << "git_fetch";
        QTest::newRow("last git tool") << 54 << "git_set_upstream_push";
        QTest::newRow("first report tool") << 55 << "generate_daily_report";
        QTest::newRow("last") << 60 << "export_report_markdown";
    }
    void toolsAreListedInCatalogOrder()
    {
        QFETCH(int, position);
        QFETCH(QString, name);
        // The total is checked on every row, so an added or removed tool fails each row and does
        // not just shift names silently.
        QCOMPARE(tools.size(), size_t(60));
        // Converts the 1-based position to an index. Position 60 reads tools[59], which must be
        // "export_report_markdown".
        COMPARE_JSON(tools[static_cast<size_t>(position - 1)]["name"], name.toStdString());
    }

    // Entry form, schema forms and property forms hold for every tool.
    void everyEntryHasTheCatalogForm()
    {
        // Each name is collected in a set, so the final size check of 60 also proves that no two
        // tools share a name.
        std::set<std::string> names;
        // Counts tools per level digit. operator[] starts a missing digit at zero.
        std::map<char, int> levels;
        int withoutArguments = 0;
        int describedProperties = 0;
        const QRegularExpression snakeCase(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
        for (const json& tool : tools) {
            const std::string name = tool["name"].get<std::string>();
            // An entry must have exactly the keys name, description and inputSchema. Any fourth
            // key fails the check.
            QVERIFY2(tool.size() == 3 && tool.contains("description") && tool.contains("inputSchema"), name.c_str());
            QVERIFY2(snakeCase.match(QString::fromStdString(name)).hasMatch(), name.c_str());
            names.insert(name);
            const std::string description = tool["description"].get<std::string>();
            // A description must start with "[L", a level character at index 2, and "] " at
            // indices 3–4, and it must run past that prefix. For example, "[L0] Local branches…"
            // gives level '0'.
            QVERIFY2(description.size() > 5 && description.starts_with("[L") && description.substr(3, 2) == "] ",
                     description.c_str());
            ++levels[description[2]];

            const json& schema = tool["inputSchema"];
            // Argument-free tools are counted and skip all later schema checks.
            if (schema == noArgs) {
                ++withoutArguments;
                continue;
            }
            QVERIFY2(schema["type"] == "object" && schema["additionalProperties"] == false, name.c_str());
            QVERIFY2(schema["properties"].is_object() && !schema["properties"].empty(), name.c_str());
            // A schema has type, properties and additionalProperties, plus "required" when
            // present, so it has exactly 3 or 4 keys.
            QVERIFY2(schema.size() == (schema.contains("required") ? 4u : 3u), name.c_str());
            if (schema.contains("required")) {
                QVERIFY2(!schema["required"].empty(), name.c_str());
                // Every required name must be a declared property. An empty required list is
                // rejected above rather than omitted.
                for (const json& r : schema["required"])
                    QVERIFY2(schema["properties"].contains(r.get<std::string>()), name.c_str());
            }
            for (const auto& [argument, property] : schema["properties"].items()) {
                const std::string where = name + "." + argument;
                // Array properties carry only type and items, and items must be plain strings or
                // plain objects. Array properties are never given a description.
                if (property["type"] == "array") {
                    QVERIFY2(property.size() == 2, where.c_str());
                    QVERIFY2(property["items"] == json({{"type", "string"}}) ||
                                 property["items"] == json({{"type", "object"}}),
                             where.c_str());
                    continue;
                }
                const std::set<std::string> scalars = {"string", "integer", "boolean", "object"};
                QVERIFY2(scalars.contains(property["type"].get<std::string>()), where.c_str());
                // Scalar properties may add only a description. Those descriptions are counted,
                // and the total must come to exactly 10.
                QVERIFY2(property.size() == (property.contains("description") ? 2u : 1u), where.c_str());
                describedProperties += property.contains("description") ? 1 : 0;
            }
        }
        QCOMPARE(names.size(), size_t(60));
        // These level totals sum to 60. L0 is 37 because it covers the 31 read tools plus the 6
        // report tools at the end.
        QCOMPARE(levels['0'], 37);
        QCOMPARE(levels['1'], 3);
        QCOMPARE(levels['2'], 16);
        QCOMPARE(levels['3'], 4);
        QCOMPARE(withoutArguments, 11);
        QCOMPARE(describedProperties, 10);
    }

    void levelsFollowTheCatalogSections()
    {
        for (size_t i = 0; i < tools.size(); ++i) {
            // Index ranges: 0–30 L0 (read), 31–33 L1 (propose), 34–49 L2 (apply), 50–53 L3 (git),
            // 54–59 L0 (reports). For example, i = 50 is git_fetch and expects '3'.
            const char expected = i < 31 ? '0' : i < 34 ? '1' : i < 50 ? '2' : i < 54 ? '3' : '0';
            const std::string description = tools[i]["description"].get<std::string>();
            QVERIFY2(description[2] == expected, description.c_str());
        }
    }

    // Every apply and git tool but two takes the confirmation token, last among its required arguments.
    void confirmationTokenIsRequiredLast()
    {
        std::set<std::string> withToken;
        for (const json& tool : tools) {
            const json& schema = tool["inputSchema"];
            // Only tools that declare a confirmationToken property are checked. Argument-free
            // schemas have no properties key and are skipped.
            if (!schema.contains("properties") || !schema["properties"].contains("confirmationToken"))
                continue;
            withToken.insert(tool["name"].get<std::string>());
            COMPARE_JSON(schema["properties"]["confirmationToken"], json({{"type", "string"}}));
            // The token must be the last entry of required. Listing it earlier fails even when all
            // other names match.
            COMPARE_JSON(schema["required"].back(), "confirmationToken");
            QVERIFY(tool["description"].get<std::string>().starts_with("[L2] ") ||
                    tool["description"].get<std::string>().starts_with("[L3] "));
        }
        // The exact count, together with the two excluded names, pins down which tools carry the
        // token.
        QCOMPARE(withToken.size(), size_t(18));
        QVERIFY(!withToken.contains("reject_repository_mapping"));
        QVERIFY(!withToken.contains("update_mapping_confidence"));
    }

    void schemasOfSingleTools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("schema");
        // Each expected schema is carried as dumped text in a QByteArray column and parsed back in
        // the test function.
        const auto row = [](const char* name, const json& schema) {
            QTest::newRow(name) << QString::fromLatin1(name) << QByteArray::fromStdString(schema.dump());
        };
        const json str = {{"type", "string"}};
        const json integer = {{"type", "integer"}};
        const json strings = {{"type", "array"}, {"items", str}};
        const json scope = {{"type", "string"}, {"description", "\"today\" | \"week\""}};
        // Builds the three-key form without required. The required helper adds the fourth key.
        const auto object = [](const json& properties) {
            return json({{"type", "object"}, {"properties", properties}, {"additionalProperties", false}});
        };
        const auto required = [&](const json& properties, const json& names) {
            json s = object(properties);
            s["required"] = names;
            return s;
        };
        row("list_accounts", noArgs);
        row("generate_mapping_report", noArgs);
        row("list_remote_repositories",
            object({{"accountId", {{"type", "string"}, {"description", "Optional account filter."}}}}));
        row("get_activity_ranking",
            object({{"limit", {{"type", "integer"}, {"description", "Max rows (default 10; 0 = all)."}}},
                    {"sort",
                     {{"type", "string"},
                      {"description", "lastActivity (default; real work time DESC) | workedTodayFirst (today's work "
                                      "bucketed first)."}}},
                    {"workedTodayOnly", {{"type", "boolean"}, {"description", "Only repos worked today."}}}}));
        // minConfidence is declared but optional, so only remoteRepoId is required.
        row("get_mapping_candidates", required({{"remoteRepoId", str}, {"minConfidence", integer}}, {"remoteRepoId"}));
        row("get_repositories_status", required({{"repoIds", strings}}, {"repoIds"}));
        row("propose_repository_mapping", required({{"remoteRepoId", str},
                                                    {"searchRoots", strings},
                                                    {"minConfidence", integer},
                                                    {"dryRun", {{"type", "boolean"}}}},
                                                   {"remoteRepoId"}));
        row("propose_settings_change", required({{"changes", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                                                 {"filter", {{"type", "object"}}}},
                                                {"changes"}));
        row("propose_cleanup_plan", required({{"scope", scope}}, {"scope"}));
        row("generate_cleanup_plan", object({{"scope", scope}}));
        row("apply_repository_mapping",
            required({{"remoteRepoId", str}, {"localRepoId", str}, {"confirmationToken", str}},
                     {"remoteRepoId", "localRepoId", "confirmationToken"}));
        row("reject_repository_mapping", required({{"proposalId", str}}, {"proposalId"}));
        row("update_mapping_confidence",
            required({{"remoteRepoId", str}, {"localRepoId", str}, {"confidence", integer}},
                     {"remoteRepoId", "localRepoId", "confidence"}));
        row("set_repository_reminder_rules",
            required({{"repoId", str}, {"rules", {{"type", "object"}}}, {"confirmationToken", str}},
                     {"repoId", "rules", "confirmationToken"}));
        // The filter property stays optional here, unlike the recipe name and token.
        row("apply_settings_recipe",
            required({{"recipe", str}, {"filter", {{"type", "object"}}}, {"confirmationToken", str}},
                     {"recipe", "confirmationToken"}));
        // git_push leaves branch optional, while git_set_upstream_push below requires it. The two
        // rows pin that difference.
        row("git_push",
            required({{"repoId", str}, {"branch", str}, {"confirmationToken", str}}, {"repoId", "confirmationToken"}));
        row("git_set_upstream_push", required({{"repoId", str}, {"branch", str}, {"confirmationToken", str}},
                                              {"repoId", "branch", "confirmationToken"}));
        row("generate_daily_report", object({{"date", str}}));
        row("export_report_markdown", required({{"kind", str}, {"date", str}}, {"kind"}));
    }
    void schemasOfSingleTools()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, schema);
        const json tool = toolNamed(tools, name.toStdString());
        QVERIFY2(tool.is_object(), qPrintable(name));
        // The comparison uses parsed nlohmann::json values, whose default object type is a
        // std::map, so key order in the reply does not matter; only keys and values do.
        COMPARE_JSON(tool["inputSchema"], json::parse(schema.toStdString()));
    }

    // Descriptions are written byte for byte: non-ASCII as UTF-8, backquotes and slashes unescaped.
    void descriptionsAreWrittenAsTheyStand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("description");
        // Slashes must appear as plain "/" in the reply, not as the optional JSON escape "\/".
        QTest::newRow("slashes") << "read_git_branches" << QByteArray("[L0] Local branches (+upstream/ahead/behind).");
        QTest::newRow("arrow and dash")
            << "get_unmapped_local_repositories"
            << QByteArray("[L0] Tracked local repos with no confirmed local\xE2\x86\x94remote mapping. Most of them DO "
                          "have a git remote \xE2\x80\x94 it is reported in `remoteURL` so you can propose a mapping. "
                          "Pass `withoutRemoteOnly: true` for only the repos that have no git remote at all.");
        QTest::newRow("braces and brackets")
            << "compute_repo_fingerprint"
            << QByteArray("[L0] {firstCommitSha, recentShas[], remoteOwnerRepo, pkgName, readmeTitle}.");
        QTest::newRow("recipe") << "apply_settings_recipe"
                                << QByteArray("[L2] NOT IMPLEMENTED \xE2\x80\x94 there is no recipe registry, so this "
                                              "always fails with `not_implemented` (without consuming your "
                                              "confirmation token). Use `propose_settings_change` plus the matching "
                                              "`set_*` apply tool instead; those have a real atomic apply path.");
        // The tilde and path separators are checked byte for byte as well.
        QTest::newRow("report path") << "export_report_markdown"
                                     << QByteArray("[L0] Write a report under ~/Documents/OrvelTarnwick/Reports/ and "
                                                   "return the path.");
    }
    void descriptionsAreWrittenAsTheyStand()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, description);
        const json tool = toolNamed(tools, name.toStdString());
        QVERIFY2(tool.is_object(), qPrintable(name));
        // Comparing as byte arrays makes any change to encoding or escaping visible, not only a
        // change in the decoded text.
        QCOMPARE(QByteArray::fromStdString(tool["description"].get<std::string>()), description);
        // In the line itself, not only after reading it back.
        QVERIFY(toolsListing.raw.contains(description));
    }

    void nothingIsEscapedBeyondWhatJsonRequires()
    {
        // Each listing comes from a separate bridge started by list().
        for (const char* method : {"tools/list", "resources/list", "prompts/list"}) {
            const QByteArray raw = list(method).raw;
            QVERIFY2(!raw.contains("\\/"), method);
            QVERIFY2(!raw.contains("\\u"), method);
            // No newline byte may appear within what readLine returned, so each reply fits on one
            // line.
            QVERIFY2(!raw.contains('\n'), method);
        }
    }

    void resourcesAreListed()
    {
        const json resources = list("resources/list").result["resources"];
        QCOMPARE(resources.size(), size_t(9));
        for (const json& r : resources) {
            // Each resource has exactly uri, name, description and mimeType; any extra key fails.
            QCOMPARE(r.size(), size_t(4));
            COMPARE_JSON(r["mimeType"], "application/json");
            QVERIFY(r["uri"].get<std::string>().starts_with("tarnwick://"));
        }
        COMPARE_JSON(resources.front(), json({{"uri", "tarnwick://repositories/local"},
                                              {"name", "Local repositories"},
                                              {"description", "Locally-tracked repos."},
                                              {"mimeType", "application/json"}}));
        // The fourth entry (index 3) is pinned so that reordering the middle of the list is caught
        // as well as changes at the ends.
        COMPARE_JSON(resources[3]["name"], "Needs attention");
        COMPARE_JSON(resources[3]["uri"], "tarnwick://repositories/needs-attention");
        COMPARE_JSON(resources.back(), json({{"uri", "tarnwick://audit-log"},
                                             {"name", "Audit log"},
                                             {"description", "Recent agent audit entries."},
                                             {"mimeType", "application/json"}}));
    }

    void promptsAreListedWithoutArguments()
    {
        const json prompts = list("prompts/list").result["prompts"];
        QCOMPARE(prompts.size(), size_t(6));
        for (const json& p : prompts) {
            // Each prompt has exactly name, description and arguments, and arguments is always an
            // empty array.
            QCOMPARE(p.size(), size_t(3));
            COMPARE_JSON(p["arguments"], json::array());
        }
        COMPARE_JSON(prompts.front(),
                     json({{"name", "map_github_to_local"},
                           {"description", "Map GitHub repos to local clones: list \xE2\x86\x92 search \xE2\x86\x92 "
                                           "propose \xE2\x86\x92 confirm \xE2\x86\x92 apply."},
                           {"arguments", json::array()}}));
        COMPARE_JSON(prompts.back()["description"], "Resolve conflicting local\xE2\x86\x94remote mappings.");
    }

    // Each prompt is one user message of fixed text, whatever arguments come with the request, and
    // every tool it names is one the catalog announces.
    void promptsAnswerTheirMessage()
    {
        const json prompts = list("prompts/list").result["prompts"];
        // A single bridge serves every prompts/get here, so requests use increasing ids. Six
        // prompts use ids 1–12, and the final request uses 100.
        BridgeProcess bridge(QStringLiteral("/nonexistent/agent.sock"));
        QVERIFY(bridge.start());
        int id = 0;
        for (const json& p : prompts) {
            // These requests omit the "jsonrpc" member that list() sends.
            bridge.sendLine({{"id", ++id}, {"method", "prompts/get"}, {"params", {{"name", p["name"]}}}});
            const json plain = bridge.readMessage()["result"];
            bridge.sendLine({{"id", ++id},
                             {"method", "prompts/get"},
                             {"params", {{"name", p["name"]}, {"arguments", {{"day", "2024-01-01"}}}}}});
            // Passing an unrelated argument must give a result identical to the plain request.
            COMPARE_JSON(bridge.readMessage()["result"], plain);
            QCOMPARE(plain.size(), size_t(1));
            QCOMPARE(plain["messages"].size(), size_t(1));
            const json& message = plain["messages"][0];
            QCOMPARE(message.size(), size_t(2));
            COMPARE_JSON(message["role"], "user");
            QVERIFY(message["content"].is_object());
            QCOMPARE(message["content"].size(), size_t(2));
            COMPARE_JSON(message["content"]["type"], "text");
            const QString text = QString::fromStdString(message["content"]["text"].get<std::string>());
            // Matches any word of lowercase letter groups joined by at least one underscore. Every
            // such word in the text must be a listed tool, so a snake_case word that names no
            // tool, such as a prompt's own name, would fail.
            const QRegularExpression toolName(QStringLiteral("\\b[a-z]+(_[a-z]+)+\\b"));
            for (const QRegularExpressionMatch& m : toolName.globalMatch(text))
                QVERIFY2(toolNamed(tools, m.captured().toStdString()).is_object(), qPrintable(m.captured()));
        }
        // One prompt's full text is pinned exactly. Both tools it names must also pass the loop
        // check above.
        bridge.sendLine({{"id", 100}, {"method", "prompts/get"}, {"params", {{"name", "cleanup_today"}}}});
        COMPARE_JSON(bridge.readMessage()["result"]["messages"][0]["content"]["text"],
                     "Help me clean up today. Call get_daily_summary and propose_cleanup_plan. Only propose changes; I "
                     "will confirm before anything is applied.");
        // Unlike list(), this test asserts that the bridge shuts down cleanly after all the
        // requests.
        QVERIFY(bridge.finishesCleanly());
    }
};

TARNWICK_TEST(BridgeCatalogTest)
#include "BridgeCatalogTest.moc"
