#include "Agent/AgentCatalog.h"
#include "TestRegistry.h"
#include "ToolHarness.h"

#include <QTest>

using namespace ToolHarness;

// Every tool the agent is offered has a handler: called with no arguments at the highest level, each
// answers for itself (a result or its own refusal), never the dispatcher's fallback.
class CatalogCoverageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyToolHasAHandler()
    {
        Harness h(AgentPermissionLevel::safeGit);
        QStringList all;
        for (const QStringList* set : {&AgentCatalog::readOnlyTools(), &AgentCatalog::proposeTools(),
                                       &AgentCatalog::applyTools(), &AgentCatalog::gitTools()})
            all += *set;
        QCOMPARE(all.size(), 60);
        QStringList unserved;
        for (const QString& tool : all) {
            const AgentResult result = h.result(tool);
            if (result.hint.value_or(QString()) == QLatin1String("Not available yet"))
                unserved << tool;
        }
        QVERIFY2(unserved.isEmpty(), qPrintable(unserved.join(QStringLiteral(", "))));
    }

    // A tool above the level set is refused with both levels named, whichever tool and level, so
    // that the person the agent relays it to knows what to raise the level to.
    void aRefusalForTheLevelNamesBothLevels()
    {
        const QList<std::pair<AgentPermissionLevel, QString>> levels{
            {AgentPermissionLevel::readOnly, QStringLiteral("readOnly (level 0)")},
            {AgentPermissionLevel::propose, QStringLiteral("propose (level 1)")},
            {AgentPermissionLevel::applySettings, QStringLiteral("applySettings (level 2)")},
            {AgentPermissionLevel::safeGit, QStringLiteral("safeGit (level 3)")},
        };
        const QList<std::pair<const QStringList*, int>> sets{{&AgentCatalog::proposeTools(), 1},
                                                              {&AgentCatalog::applyTools(), 2},
                                                              {&AgentCatalog::gitTools(), 3}};
        int refusals = 0;
        for (const auto& [set, needed] : sets)
            for (int have = 0; have < needed; ++have) {
                Harness h(levels[have].first);
                for (const QString& tool : *set) {
                    const AgentResult r = h.result(tool);
                    QCOMPARE(r.errorCode.value_or(QString()), QStringLiteral("permission_denied"));
                    QCOMPARE(r.hint.value_or(QString()),
                             QStringLiteral("Raise permission in Tarnwick → MCP/Settings: `") + tool +
                                 QStringLiteral("` needs ") + levels[needed].second +
                                 QStringLiteral(", the level set is ") + levels[have].second);
                    ++refusals;
                }
            }
        QVERIFY(refusals > 0);
        // The audit keeps its short form.
        Harness h(AgentPermissionLevel::applySettings);
        h.result(QStringLiteral("git_push"));
        QCOMPARE(h.store.auditEntries().back().detail.value_or(QString()),
                 QStringLiteral("needs safeGit, have applySettings"));
    }
};

TARNWICK_TEST(CatalogCoverageTest)
#include "CatalogCoverageTest.moc"
