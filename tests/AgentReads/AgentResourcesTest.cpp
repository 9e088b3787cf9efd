#include "ReadFixture.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace ReadFixture;

namespace {
const char* const settingsRead = "{\"uri\":\"tarnwick://settings\"}";
const char* const auditRead = "{\"uri\":\"tarnwick://audit-log\"}";
} // namespace

class AgentResourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DateHelpers::setWeekRuleOverride(WeekRule::iso()); }
    void cleanupTestCase() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    // Each resource answers what its tool answers for no arguments; the read is audited with the
    // URI as detail, after the data was read.
    void resources_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("unordered");

        const auto row = [](const char* uri, const char* tool, const char* file, bool unordered) {
            QTest::newRow(uri) << QString::fromUtf8(uri) << QString::fromUtf8(tool) << QString::fromUtf8(file)
                               << unordered;
        };
        row("tarnwick://repositories/local", "list_local_repositories", "locals", false);
        row("tarnwick://repositories/remote", "list_remote_repositories", "remotes", true);
        row("tarnwick://repositories/unmapped", "", "unmapped", true);
        row("tarnwick://repositories/needs-attention", "", "needs-attention", true);
        row("tarnwick://mappings/candidates", "", "mapping-candidates", false);
        row("tarnwick://reports/today", "get_daily_summary", "daily-today", false);
        row("tarnwick://reports/week", "get_weekly_summary", "weekly", false);
        row("tarnwick://settings", "get_settings", "settings", false);
        row("tarnwick://audit-log", "get_audit_log", "audit", false);
    }

    void resources()
    {
        QFETCH(QString, uri);
        QFETCH(QString, tool);
        QFETCH(QString, file);
        QFETCH(bool, unordered);

        Served served;
        const std::string args = nlohmann::json{{"uri", uri.toStdString()}}.dump();
        const AgentResult result = served.call(QStringLiteral("resources/read"), args.c_str());
        QVERIFY2(result.ok, qPrintable(result.hint.value_or(QString())));
        QCOMPARE(canonical(result.json, unordered), expected(file, unordered));
        QVERIFY(!result.json.contains(QLatin1String(approvedToken)));

        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit[0].tool, QStringLiteral("resources/read"));
        QCOMPARE(audit[0].status, QStringLiteral("ok"));
        QCOMPARE(audit[0].detail, std::optional<QString>(uri));

        if (!tool.isEmpty()) {
            Served other;
            const AgentResult answer = other.call(tool);
            QVERIFY(answer.ok);
            QCOMPARE(canonical(answer.json, unordered), canonical(result.json, unordered));
        }
    }

    void settingsByteIdentical()
    {
        Served served;
        QCOMPARE(served.call(QStringLiteral("resources/read"), settingsRead).json,
                 served.call(QStringLiteral("get_settings")).json);
    }

    // The resource holds the newest 100 entries; a second read shows the first read at the top.
    void auditLogResourceKeepsTheNewestHundred()
    {
        Served served;
        for (int i = 0; i < 150; ++i)
            served.store.appendAudit({QStringLiteral("B-%1").arg(i), now().addSecs(-150 + i), QStringLiteral("claude"),
                                      QStringLiteral("list_accounts"), QString(), QStringLiteral("ok"), std::nullopt,
                                      std::nullopt, std::nullopt});
        const auto read = [&] {
            const AgentResult result = served.call(QStringLiteral("resources/read"), auditRead);
            return nlohmann::json::parse(result.json.toStdString());
        };
        const nlohmann::json first = read();
        QCOMPARE(int(first.size()), 100);
        QVERIFY(first[0]["id"] == "B-149");
        const nlohmann::json second = read();
        QVERIFY(second[0]["tool"] == "resources/read");
        QVERIFY(second[0]["detail"] == "tarnwick://audit-log");
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("auditDetail"); // empty: no audit entry

        QTest::newRow("no uri") << QByteArray("{}") << "`uri` required" << QString();
        QTest::newRow("uri left null") << QByteArray("{\"uri\":null}") << "`uri` required" << QString();
        QTest::newRow("trailing slash") << QByteArray("{\"uri\":\"tarnwick://settings/\"}")
                                        << "unknown resource `tarnwick://settings/`"
                                        << "unknown uri tarnwick://settings/";
        QTest::newRow("capital scheme") << QByteArray("{\"uri\":\"Tarnwick://settings\"}")
                                        << "unknown resource `Tarnwick://settings`"
                                        << "unknown uri Tarnwick://settings";
        QTest::newRow("unknown") << QByteArray("{\"uri\":\"tarnwick://x\"}") << "unknown resource `tarnwick://x`"
                                 << "unknown uri tarnwick://x";
        QTest::newRow("query") << QByteArray("{\"uri\":\"tarnwick://audit-log?limit=5\"}")
                               << "unknown resource `tarnwick://audit-log?limit=5`"
                               << "unknown uri tarnwick://audit-log?limit=5";
    }

    void refusals()
    {
        QFETCH(QByteArray, args);
        QFETCH(QString, hint);
        QFETCH(QString, auditDetail);

        Served served;
        QCOMPARE(served.call(QStringLiteral("resources/read"), args.constData()),
                 AgentResult::failure(QStringLiteral("not_found"), hint));
        const std::vector<AuditLogEntry> audit = served.newAudit();
        if (auditDetail.isEmpty()) {
            QVERIFY(audit.empty());
            return;
        }
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit[0].tool, QStringLiteral("resources/read"));
        QCOMPARE(audit[0].status, QStringLiteral("error"));
        QCOMPARE(audit[0].detail, std::optional<QString>(auditDetail));
    }

    // Resources are readable at the lowest level, and not at all with the agent switched off.
    void agentSwitch()
    {
        Served served;
        served.env.config.agent.permissionLevel = AgentPermissionLevel::readOnly;
        QVERIFY(served.call(QStringLiteral("resources/read"), settingsRead).ok);
        served.env.config.agent.enabled = false;
        QCOMPARE(served.call(QStringLiteral("resources/read"), settingsRead).errorCode,
                 std::optional<QString>(QStringLiteral("permission_denied")));
    }
};

TARNWICK_TEST(AgentResourcesTest)
#include "AgentResourcesTest.moc"
