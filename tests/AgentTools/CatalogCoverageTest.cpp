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
};

TARNWICK_TEST(CatalogCoverageTest)
#include "CatalogCoverageTest.moc"
