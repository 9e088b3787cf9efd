/*
 * Tests MCPViewModel, which edits the agent section of the configuration, switches the socket
 * server and reads the audit log and bridge registration. Most tests build a UiHarness::Env, call
 * a model method through UiHarness::waitDone with the callback `d` it supplies, and then check the
 * result only after that callback has run. Changes are checked twice: in the live config held by
 * the environment, and in the file on disk as reloaded by savedAgent. The static helpers,
 * kernelBoundaryNotice and registrationCommand, are checked without an environment.
 */
#include "Agent/AgentGit.h"
#include "Agent/MCPSocketServer.h"
#include "EnvGuard.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"
#include "UI/MCP/MCPViewModel.h"
#include "UiHarness.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Loads a fresh ConfigService from the harness's config file, so a test passes only if the change
// was written to disk, not just held in memory.
AgentConfig savedAgent(UiHarness::Env& e)
{
    return ConfigService(e.h.configFile()).load().agent;
}

} // namespace

class MCPModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialState()
    {
        MCPViewModel vm;
        QCOMPARE(vm.claudeStatus(), QStringLiteral("Not checked yet."));
        // A model that has never loaded has no message, no audit entries, is not busy and has not
        // loaded.
        QVERIFY(!vm.registrationMessage() && !vm.didLoad() && !vm.isBusy() && vm.audit().empty());
    }

    // Roots are stored as given, in order; empty texts, duplicates and positions outside the list
    // change nothing and write nothing.
    // The screen says so only where agent git runs without the kernel's boundary.
    void kernelBoundaryNoticeOnlyWithoutTheBoundary()
    {
        {
            // The braces limit the guard's scope; inside them the variable is set to 1, and a
            // notice must then exist and start with the fixed wording.
            EnvGuard off("TARNWICK_NO_LANDLOCK", QByteArray("1"));
            const std::optional<QString> notice = MCPViewModel::kernelBoundaryNotice();
            QVERIFY(notice);
            QVERIFY(notice->startsWith(QLatin1String("Agent git runs without the kernel boundary")));
        }
        // Outside the guard the notice appears exactly when AgentGit reports the boundary as
        // unavailable on this machine.
        QCOMPARE(MCPViewModel::kernelBoundaryNotice().has_value(), !AgentGit::kernelBoundary().available);
    }

    void allowedRootsEditAndSave()
    {
        UiHarness::Env e;
        MCPViewModel vm;
        QSignalSpy saves(&e.env(), &AppEnvironment::configSaved);
        // "/srv/code/" is kept beside "/srv/code" and "~/work" is not expanded, so roots are
        // compared as plain text; each add saves once, giving three saves.
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.addAllowedRoot(QStringLiteral("/srv/code"), e.env(), d); }));
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.addAllowedRoot(QStringLiteral("/srv/code/"), e.env(), d); }));
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.addAllowedRoot(QStringLiteral("~/work"), e.env(), d); }));
        QCOMPARE(saves.count(), 3);
        QCOMPARE(savedAgent(e).allowedRoots, (QStringList{"/srv/code", "/srv/code/", "~/work"}));

        // An empty root, a duplicate, index -1 and index 3 (one past the last of three) all leave
        // the save count at 3.
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.addAllowedRoot(QString(), e.env(), d); }));
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.addAllowedRoot(QStringLiteral("/srv/code"), e.env(), d); }));
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.removeAllowedRoot(-1, e.env(), d); }));
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.removeAllowedRoot(3, e.env(), d); }));
        QCOMPARE(saves.count(), 3);

        // Removing position 0 drops "/srv/code" only; the order of the rest is kept in memory and
        // in the file.
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.removeAllowedRoot(0, e.env(), d); }));
        QCOMPARE(e.env().config().agent.allowedRoots, (QStringList{"/srv/code/", "~/work"}));
        QCOMPARE(savedAgent(e).allowedRoots, (QStringList{"/srv/code/", "~/work"}));
    }

    void permissionLevelIsSaved()
    {
        UiHarness::Env e;
        MCPViewModel vm;
        for (AgentPermissionLevel level : allAgentPermissionLevels()) {
            // The level must be applied and saved, and busy cleared, by the time the done callback
            // runs.
            QVERIFY(UiHarness::waitDone([&](auto d) { vm.setPermissionLevel(level, e.env(), d); }));
            QCOMPARE(e.env().config().agent.permissionLevel, level);
            QCOMPARE(savedAgent(e).permissionLevel, level);
            QVERIFY(!vm.isBusy());
        }
    }

    // The switch writes the flag, starts or stops the real socket server and saves; a second
    // start keeps the one server.
    void switchStartsAndStopsTheServer()
    {
        UiHarness::Env e;
        QTemporaryDir run(QStringLiteral("/tmp/tw-mcp-XXXXXX"));
        const QString socket = UiHarness::agentSocketIn(e, run, false);
        MCPViewModel vm;

        bool busyDuring = false;
        QVERIFY(UiHarness::waitDone([&](auto d) {
            vm.setEnabled(true, e.env(), d);
            // Read right after setEnabled returns and before `d` is called, so true here shows the
            // model marks itself busy before the start finishes.
            busyDuring = vm.isBusy();
        }));
        QVERIFY(busyDuring && !vm.isBusy());
        QVERIFY(e.env().mcpServerRunning());
        QVERIFY(QFile::exists(socket));
        QVERIFY(savedAgent(e).enabled);
        // Kept so the second enable can be checked to reuse this same server object.
        MCPSocketServer* server = e.env().mcpServer();

        QVERIFY(UiHarness::waitDone([&](auto d) { vm.setEnabled(true, e.env(), d); }));
        QCOMPARE(e.env().mcpServer(), server);

        QVERIFY(UiHarness::waitDone([&](auto d) { vm.setEnabled(false, e.env(), d); }));
        QVERIFY(!e.env().mcpServerRunning());
        // Stopping removes the socket file as well as clearing the flag.
        QVERIFY(!QFile::exists(socket));
        QVERIFY(!savedAgent(e).enabled);
        QVERIFY(!e.env().config().agent.enabled);
    }

    void loadKeepsTheNewestHundred()
    {
        UiHarness::Env e;
        const QDateTime base = e.env().now();
        // 120 entries one second apart, e0 to e119; keeping the newest 100 puts e119 first and e20
        // last, dropping e0 to e19.
        for (int i = 0; i < 120; ++i) {
            AuditLogEntry entry;
            entry.id = QStringLiteral("e%1").arg(i);
            entry.at = base.addSecs(i);
            entry.actor = QStringLiteral("claude");
            entry.tool = QStringLiteral("get_today");
            entry.status = QStringLiteral("ok");
            e.env().store().appendAudit(entry);
        }
        MCPViewModel vm;
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.load(e.env(), d); }));
        QVERIFY(vm.didLoad());
        QCOMPARE(vm.audit().size(), size_t(100));
        QCOMPARE(vm.audit().front().id, QStringLiteral("e119"));
        QCOMPARE(vm.audit().back().id, QStringLiteral("e20"));
    }

    // Without the bridge beside the tests the registration stops at its first check, says why,
    // and the status is asked afterwards.
    void registrationWithoutTheBridge()
    {
        // With an executable bridge present the failure path cannot be reached, so the test is
        // skipped.
        if (QFileInfo(ClaudeRegistration::binaryPath()).isExecutable())
            QSKIP("a bridge is installed on this machine");
        UiHarness::Env e;
        MCPViewModel vm;
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.registerBridge(e.env(), d); }));
        QCOMPARE(vm.registrationMessage(),
                 std::optional<QString>(QStringLiteral("Registration failed: tarnwick-mcp binary not found at ") +
                                        ClaudeRegistration::binaryPath() +
                                        QStringLiteral(" — build/install Tarnwick first.")));
        // A changed status shows a status check ran after the failed registration.
        QVERIFY(vm.claudeStatus() != QStringLiteral("Not checked yet."));
        QVERIFY(!vm.isBusy());
    }

    void registrationCommandQuotesThePath()
    {
        QCOMPARE(MCPViewModel::registrationCommand(),
                 ClaudeRegistration::addCommandFor(QStringLiteral("user"), ClaudeRegistration::binaryPath()));
        // The binary path follows a single quote, so a path containing spaces is passed as one
        // argument.
        QVERIFY(MCPViewModel::registrationCommand().startsWith(
            QStringLiteral("claude mcp add --scope user tarnwick -- '")));
    }
};

TARNWICK_TEST(MCPModelTest)
#include "MCPModelTest.moc"
