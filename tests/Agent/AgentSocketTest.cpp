/*
 * Drives a running agent socket server over raw connections and checks what it answers on the
 * wire, what it refuses and how each refusal is audited. Each slot builds its own Served instance,
 * starts it with a configuration from Served::agentConfig and talks to served.socketPath() through
 * the AgentSocketKit helpers exchange, call and connects. Later slots also build MCPSocketServer
 * objects directly on the same AgentService, to test how a server claims, guards and gives up the
 * socket file. Refusals are table-driven: the _data slot lists tool, arguments and the expected
 * code, hint and audit line, and one body checks every row.
 */
#include "Agent/AgentService.h"
#include "Agent/MCPSocketServer.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "EnvGuard.h"
#include "TestRegistry.h"
#include "UnixSocket.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

using namespace AgentSocketKit;

namespace {

// Parses one reply line without throwing. With allow_exceptions false, a malformed line yields a
// discarded json value, so a comparison on it fails the test rather than aborting the slot.
nlohmann::json lineJson(const QByteArray& line)
{
    return nlohmann::json::parse(line.toStdString(), nullptr, false);
}

// Uses lstat, so a symlink at the path reports its own type and not its target's. A missing path
// returns 0, which fails both S_ISSOCK and any permission comparison.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(path.toUtf8().constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

} // namespace

class AgentSocketTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks how the byte stream is cut into requests. Each reply answers one line-feed-terminated
    // line, and a line the server cannot take still leaves it serving later connections.
    void framingOfRequestLines()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString path = served.socketPath();

        // Two lines in one write, an empty line between them: two replies, in order.
        Exchange two = exchange(path, "{\"tool\":\"nope_a\"}\n\n{\"tool\":\"nope_b\",\"requestId\":7}\n", 2);
        QCOMPARE(two.lines.size(), 2);
        QCOMPARE(errorMessage(lineJson(two.lines[0])), QStringLiteral("unknown tool `nope_a`"));
        QCOMPARE(errorMessage(lineJson(two.lines[1])), QStringLiteral("unknown tool `nope_b`"));
        // An error reply for an unknown tool does not copy back the request's requestId.
        QVERIFY(!two.lines[1].contains("requestId"));

        // A line without its line feed at the end of input is never answered.
        Exchange unterminated = exchange(path, "{\"tool\":\"nope_c\"}\n{\"tool\":\"nope_d\"}", 2, true);
        // Two replies are asked for, but only the terminated line produces one. The trailing
        // fragment is dropped when the input ends.
        QCOMPARE(unterminated.lines.size(), 1);
        QVERIFY(unterminated.closedByServer);

        // Lines that are not a request object.
        const std::pair<QByteArray, QString> bad[] = {
            {"   \n", QStringLiteral("parse error")},
            {"[]\n", QStringLiteral("parse error")},
            {"not json\n", QStringLiteral("parse error")},
            {"{\"tool\":5}\n", QStringLiteral("missing `tool`")},
            {"{\"args\":{}}\n", QStringLiteral("missing `tool`")},
            {QByteArray(500, '[') + QByteArray(500, ']') + "\n", QStringLiteral("parse error")},
        };
        // Every malformed line gets invalid_params and no hint. A wholly empty line is skipped
        // above, but one of spaces is answered as a parse error, as are an array, plain text and a
        // 500-deep nested array. An object whose tool is not text, or is absent, is missing
        // `tool`.
        for (const auto& [line, message] : bad) {
            Exchange reply = exchange(path, line, 1);
            QCOMPARE(reply.lines.size(), 1);
            const nlohmann::json json = lineJson(reply.lines.front());
            QCOMPARE(json["ok"], false);
            QCOMPARE(errorCode(json), QStringLiteral("invalid_params"));
            QCOMPARE(errorMessage(json), message);
            QVERIFY(!json["error"].contains("hint"));
        }

        // A line over the limit gets an error and the connection is closed.
        QByteArray huge = "{\"tool\":\"" + QByteArray(MCPSocketServer::maxLineBytes + 10, 'x');
        Exchange tooLong = exchange(path, huge, 2);
        QCOMPARE(tooLong.lines.size(), 1);
        QCOMPARE(errorMessage(lineJson(tooLong.lines.front())), QStringLiteral("request line too long"));
        QVERIFY(tooLong.closedByServer);

        // A request split over two writes is answered once its line feed arrives, and the server
        // still serves after all of the above.
        Exchange split = exchange(path, "{\"tool\":\"nope_e\"", 0);
        QVERIFY(split.connected);
        QVERIFY(call(path, QStringLiteral("get_settings")).value("ok", false));
    }

    // Each row sets whether the agent is on and the permission level as an int (0 readOnly up to 3
    // safeGit, as the hints spell out), plus the tool and its raw args. It then gives the expected
    // code, the text that is both message and hint field, and the audit status and detail.
    void eachRefusalHasItsCodeHintAndAudit_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        const QString disabled = QStringLiteral("The agent is disabled in Tarnwick → MCP/Settings.");
        QTest::newRow("off: tool") << false << 3 << "get_settings" << QByteArray("{}") << "permission_denied"
                                   << disabled << "denied"
                                   << "agent disabled";
        QTest::newRow("off: resource") << false << 3 << "resources/read" << QByteArray("{\"uri\":\"x\"}")
                                       << "permission_denied" << disabled << "denied"
                                       << "agent disabled";
        // Off, at level 0, with a tool that does not exist, the reply is still permission_denied:
        // the disabled check comes before the tool lookup.
        QTest::newRow("off: unknown") << false << 0 << "Get_Settings" << QByteArray("{}") << "permission_denied"
                                      << disabled << "denied"
                                      << "agent disabled";
        // Tool names are matched case-sensitively, so the name with capitals is unknown once the
        // agent is on.
        QTest::newRow("unknown, case differs") << true << 0 << "Get_Settings" << QByteArray("{}") << "not_found"
                                               << "unknown tool `Get_Settings`"
                                               << "error"
                                               << "unknown tool";
        QTest::newRow("level too low") << true << 2 << "git_push" << QByteArray("{\"repoId\":\"r\"}")
                                       << "permission_denied"
                                       << "Raise permission in Tarnwick → MCP/Settings: `git_push` needs safeGit "
                                          "(level 3), the level set is applySettings (level 2)"
                                       << "denied"
                                       << "needs safeGit, have applySettings";
        QTest::newRow("propose at read-only")
            << true << 0 << "propose_settings_change" << QByteArray("{}") << "permission_denied"
            << "Raise permission in Tarnwick → MCP/Settings: `propose_settings_change` needs propose (level 1), the "
               "level set is readOnly (level 0)"
            << "denied"
            << "needs propose, have readOnly";
        // A missing, empty or non-text path argument counts as not given, and all three share the
        // not_found code.
        QTest::newRow("path missing") << true << 0 << "read_git_status" << QByteArray("{\"repoId\":\"x\"}")
                                      << "not_found"
                                      << "`path` is required"
                                      << "error"
                                      << "missing path";
        QTest::newRow("path empty") << true << 0 << "scan_folder_for_git_repos" << QByteArray("{\"rootPath\":\"\"}")
                                    << "not_found"
                                    << "`rootPath` is required"
                                    << "error"
                                    << "missing rootPath";
        QTest::newRow("path not text") << true << 0 << "read_git_remote" << QByteArray("{\"path\":3}") << "not_found"
                                       << "`path` is required"
                                       << "error"
                                       << "missing path";
        // /etc lies outside the single root set in the body, so the request is denied before the
        // tool runs. The next row's path is a slash plus 4200 bytes, one of them turned into a
        // slash: 4201 bytes in all, the number its hint quotes.
        QTest::newRow("path outside") << true << 0 << "read_git_status" << QByteArray("{\"path\":\"/etc\"}")
                                      << "not_in_allowed_root"
                                      << "Add this folder to Allowed Roots in Tarnwick → MCP"
                                      << "denied"
                                      << "path outside allowedRoots";
        // Past PATH_MAX no root can be told to hold a path: it is said to be too long.
        QTest::newRow("path too long") << true << 0 << "read_git_status"
                                       << "{\"path\":\"/" + QByteArray(4200, 'p').replace(200, 1, "/") + "\"}"
                                       << "invalid_params"
                                       << "`path` is too long: the path is 4201 bytes long, and Linux opens paths of "
                                          "at most 4095 bytes"
                                       << "invalid_params"
                                       << "path too long";
    }
    // Runs one row. It starts the server with one allowed root, the folder root under the test
    // data, sends the tool line raw, then checks the reply and that the request left exactly one
    // audit entry.
    void eachRefusalHasItsCodeHintAndAudit()
    {
        QFETCH(bool, enabled);
        QFETCH(int, level);
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        QFETCH(QString, status);
        QFETCH(QString, detail);

        Served served;
        AppConfig config =
            Served::agentConfig(*agentPermissionLevel(level), {served.data.filePath(QStringLiteral("root"))});
        config.agent.enabled = enabled;
        QVERIFY(served.start(config));
        // The switch is read per request, from the live configuration: the server runs either way
        // once started, so switch it off after the start.
        if (!served.env->mcpServerRunning()) {
            served.env->startAgentServer();
            QVERIFY(served.env->mcpServerRunning());
        }

        // The line is built by hand so args can be any raw JSON, such as a number where a string
        // belongs.
        const QByteArray line = "{\"tool\":\"" + tool.toUtf8() + "\",\"args\":" + args + "}\n";
        Exchange reply = exchange(served.socketPath(), line, 1);
        QCOMPARE(reply.lines.size(), 1);
        const nlohmann::json json = lineJson(reply.lines.front());
        QCOMPARE(json["ok"], false);
        QCOMPARE(errorCode(json), code);
        QCOMPARE(errorMessage(json), hint);
        QCOMPARE(QString::fromStdString(json["error"]["hint"].get<std::string>()), hint);

        // A refusal is audited once. The actor is fixed, and the status and detail come from the
        // row.
        const std::vector<AuditLogEntry> audit = served.env->store().auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().actor, QStringLiteral("claude"));
        QCOMPARE(audit.front().tool, tool);
        QCOMPARE(audit.front().status, status);
        QCOMPARE(audit.front().detail.value_or(QString()), detail);
    }

    // Judges allowed roots on resolved paths. base is canonicalised first so that a symlinked
    // temporary folder does not itself look like an escape; code/escape is a symlink leading out
    // to secret.
    void allowedRootsAreJudgedOnThePhysicalPath()
    {
        Served served;
        const QString base = QFileInfo(served.data.path()).canonicalFilePath();
        QDir().mkpath(base + QStringLiteral("/code/app"));
        QDir().mkpath(base + QStringLiteral("/code2/app"));
        QDir().mkpath(base + QStringLiteral("/secret"));
        QVERIFY(QFile::link(base + QStringLiteral("/secret"), base + QStringLiteral("/code/escape")));
        // The root is given with a trailing slash. The cases show it still matches code itself but
        // not the sibling code2.
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly, {base + QStringLiteral("/code/")})));

        // A path not yet created under the root is accepted, and dot and double-slash segments are
        // normalised. Any path that resolves outside the root, whether through the link or through
        // .., is refused, as are relative and tilde paths.
        const std::pair<QString, bool> cases[] = {
            {base + QStringLiteral("/code"), true},
            {base + QStringLiteral("/code/app"), true},
            {base + QStringLiteral("/code/app/not-yet/created"), true},
            {base + QStringLiteral("/code/./app//"), true},
            {base + QStringLiteral("/code2/app"), false},
            {base + QStringLiteral("/code/escape"), false},
            {base + QStringLiteral("/code/escape/inner"), false},
            {base + QStringLiteral("/code/../secret"), false},
            {base + QStringLiteral("/code/app/../../secret"), false},
            {base + QStringLiteral("/code/missing/../../secret"), false},
            {QStringLiteral("code/app"), false},
            {QStringLiteral("~root/code"), false},
        };
        for (const auto& [path, inside] : cases) {
            const nlohmann::json reply =
                call(served.socketPath(), QStringLiteral("read_git_status"), {{"path", path.toStdString()}});
            // Inside, the request reaches the tool, which finds no repository there.
            QCOMPARE(errorCode(reply), inside ? QStringLiteral("not_found") : QStringLiteral("not_in_allowed_root"));
        }
    }

    // Starting with the agent off leaves no server and no socket file. startAgentServer then runs
    // one anyway, but its requests are refused because the switch is read per request.
    void agentSwitchedOffThenOnAgain()
    {
        Served served;
        AppConfig config = Served::agentConfig(AgentPermissionLevel::readOnly);
        config.agent.enabled = false;
        QVERIFY(served.start(config));
        QVERIFY(!served.env->mcpServerRunning());
        QVERIFY(!QFileInfo::exists(served.socketPath()));

        served.env->startAgentServer();
        QVERIFY(served.env->mcpServerRunning());
        QCOMPARE(errorCode(call(served.socketPath(), QStringLiteral("get_settings"))),
                 QStringLiteral("permission_denied"));

        bool stopped = false;
        // The server and its socket file are gone as soon as stopAgentServer returns, while the
        // callback runs later. mcpServer() is only null once that callback has run.
        served.env->stopAgentServer([&stopped] { stopped = true; });
        QVERIFY(!served.env->mcpServerRunning());
        QVERIFY(!QFileInfo::exists(served.socketPath()));
        QVERIFY(!connects(served.socketPath()));
        QVERIFY(QTest::qWaitFor([&] { return stopped; }));
        QVERIFY(!served.env->mcpServer());
    }

    // Requests read the configuration as the main thread last changed it, whichever way it
    // changed: set whole, or changed in place as the agent's own apply tools do.
    void configurationChangesHoldFromTheNextRequest()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        nlohmann::json reply = call(served.socketPath(), QStringLiteral("get_settings"));
        QCOMPARE(reply.value("ok", false), true);
        // 6 is the depth Served::agentConfig gives. The changes below must show in the next reply,
        // with no restart.
        QCOMPARE(reply["result"]["agent"]["maxScanDepth"], 6);

        AppConfig changed = served.env->config();
        changed.agent.maxScanDepth = 3;
        served.env->setConfig(changed);
        QCOMPARE(call(served.socketPath(), QStringLiteral("get_settings"))["result"]["agent"]["maxScanDepth"], 3);

        changed.agent.enabled = false;
        served.env->setConfig(changed);
        QCOMPARE(errorCode(call(served.socketPath(), QStringLiteral("get_settings"))),
                 QStringLiteral("permission_denied"));

        bool saved = false;
        // applyConfigChange edits the configuration in place and saves it asynchronously,
        // reporting success through the second callback. The test waits for that callback before
        // calling.
        served.env->applyConfigChange([](AppConfig& c) { c.agent.enabled = true; }, [&](bool ok) { saved = ok; });
        QVERIFY(QTest::qWaitFor([&] { return saved; }));
        reply = call(served.socketPath(), QStringLiteral("get_settings"));
        QCOMPARE(reply.value("ok", false), true);
        QCOMPARE(reply["result"]["agent"]["enabled"], true);
    }

    // Checks that the socket is 0600 inside a 0700 folder, and that a new server takes over a path
    // only when it holds a stale socket.
    void socketFileIsPrivateAndNeverStolen()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString path = served.socketPath();
        QVERIFY(S_ISSOCK(modeOf(path)));
        QCOMPARE(modeOf(path) & 0777, mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(path).path()) & 0777, mode_t(0700));

        // A second server on the same path finds a live socket: it stays stopped and leaves it.
        AgentService& service = *served.env->agentService();
        {
            MCPSocketServer second(service, path);
            // Starting on a path where a server answers leaves this one not running. Destroying it
            // at the brace must not remove the live socket, as the connect after it shows.
            second.start();
            QVERIFY(!second.running());
        }
        QVERIFY(connects(path));

        // A stale socket (nobody answers) is replaced; a file that is not a socket is left alone.
        served.shutdown();
        QVERIFY(!QFileInfo::exists(path));
        // After shutdown has removed the file, bindAt puts a socket file at the path and its
        // descriptor is closed at once, leaving a file nobody answers on.
        const int stale = UnixSocket::bindAt(path.toStdString());
        QVERIFY(stale >= 0);
        ::close(stale);
        {
            MCPSocketServer replacing(service, path);
            replacing.start();
            QVERIFY(replacing.running());
            // stop and waitStopped end this server before it is destroyed, with the wait bounded
            // at ten seconds.
            replacing.stop();
            QVERIFY(replacing.waitStopped(std::chrono::seconds(10)));
        }
        // An empty regular file at the path makes the next server refuse to start and leave the
        // file in place.
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        {
            MCPSocketServer refused(service, path);
            refused.start();
            QVERIFY(!refused.running());
        }
        QVERIFY(QFileInfo(path).isFile());

        // A folder others may enter is no place for the socket.
        const QString open = served.data.filePath(QStringLiteral("open"));
        QDir().mkpath(open);
        // The folder is owner rwx plus read and search for others, so others may enter it and the
        // server refuses to put its socket there.
        QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther);
        MCPSocketServer exposed(service, open + QStringLiteral("/agent.sock"));
        exposed.start();
        QVERIFY(!exposed.running());
    }

    // The server's own socket file is deleted and another is bound in its place. Shutdown must
    // leave that one, so the server has to tell its own file from a newer one at the same path.
    void stopRemovesOnlyItsOwnSocket()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString path = served.socketPath();
        // Someone else's socket now sits at the path: stopping must not remove it.
        QVERIFY(QFile::remove(path));
        const int other = UnixSocket::bindAt(path.toStdString());
        QVERIFY(other >= 0);
        served.shutdown();
        QVERIFY(S_ISSOCK(modeOf(path)));
        ::close(other);
    }

    // Tests the length limit of a UNIX socket address. pathOf(n) makes a path of exactly n UTF-8
    // bytes, and the refusal message is captured from stderr.
    void socketPathLimit()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString dir = served.data.path();
        const auto pathOf = [&](int bytes) {
            // The path is dir, a slash and filler. With a 40-byte dir, pathOf(107) adds 66 's'
            // characters for 40 + 1 + 66 = 107 bytes; the filler is ASCII, so each character is
            // one byte.
            return dir + QLatin1Char('/') + QString(bytes - dir.toUtf8().size() - 1, QLatin1Char('s'));
        };
        // What a UNIX socket address holds here: 107 bytes and the end's zero.
        MCPSocketServer fits(*served.env->agentService(), pathOf(107));
        fits.start();
        QVERIFY(fits.running());
        MCPSocketServer tooLong(*served.env->agentService(), pathOf(108));
        QTemporaryFile said;
        QVERIFY(said.open());
        // stderr is flushed and its descriptor swapped for the temporary file so that what start
        // writes lands there. The second flush pushes any buffered output out before the saved
        // descriptor is restored.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(said.handle(), STDERR_FILENO);
        tooLong.start();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QVERIFY(!tooLong.running());
        said.seek(0);
        const QString told = QString::fromUtf8(said.readAll());
        // 108 bytes plus the ending zero make 109, one past the 108 the address holds.
        QVERIFY2(told.contains(QStringLiteral("socket path too long (109 > 108 bytes, the end's zero included) — ") +
                               pathOf(108)),
                 qPrintable(told));
    }

    void defaultSocketPathFollowsTheDataFolder()
    {
        // With XDG_DATA_HOME set, the socket lies under it. Set empty, it is ignored and the path
        // falls back to HOME/.local/share.
        EnvGuard xdg("XDG_DATA_HOME", QByteArray("/var/tmp/tw-data"));
        QCOMPARE(AppEnvironment::defaultAgentSocketPath(),
                 QStringLiteral("/var/tmp/tw-data/Tarnwick/tarnwick-agent.sock"));
        EnvGuard empty("XDG_DATA_HOME", QByteArray(""));
        EnvGuard home("HOME", QByteArray("/var/tmp/tw-home"));
        QCOMPARE(AppEnvironment::defaultAgentSocketPath(),
                 QStringLiteral("/var/tmp/tw-home/.local/share/Tarnwick/tarnwick-agent.sock"));
        // The lookups may have created these folders, so they are removed.
        QDir(QStringLiteral("/var/tmp/tw-data")).removeRecursively();
        QDir(QStringLiteral("/var/tmp/tw-home")).removeRecursively();
    }

    // Checks that the server outlives peers that vanish early and that idle connections do not
    // block others.
    void concurrentConnectionsAndEarlyClosers()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const QString path = served.socketPath();

        // A peer that closes before its reply is written does not end the application.
        for (int i = 0; i < 5; ++i) {
            // No reply is awaited and the connection closes right after sending, so the server
            // answers a closed peer. Five rounds in a row must not end the process.
            Exchange gone = exchange(path, "{\"tool\":\"get_settings\"}\n", 0, true);
            QVERIFY(gone.connected);
        }
        // Two connections at once, one of them idle with half a line: the other is served.
        const int idle = openConnection(path);
        QVERIFY(idle >= 0);
        // The eight bytes are an unfinished line. MSG_NOSIGNAL keeps a failed send from raising
        // SIGPIPE in the test.
        QCOMPARE(::send(idle, "{\"tool\":", 8, MSG_NOSIGNAL), ssize_t(8));
        // Twenty requests in one write get twenty replies while the idle peer's half line waits.
        Exchange busy = exchange(path, QByteArray("{\"tool\":\"get_settings\"}\n").repeated(20), 20);
        QCOMPARE(busy.lines.size(), 20);
        ::close(idle);

        // Connections that only sit there do not keep the next one out: 64 of them (once the limit)
        // and a newcomer is served; once they go, so are their places.
        std::vector<int> held;
        for (int i = 0; i < 64; ++i) {
            held.push_back(openConnection(path));
            QVERIFY(held.back() >= 0);
        }
        QVERIFY(call(path, QStringLiteral("get_settings")).value("ok", false));
        for (int fd : held)
            ::close(fd);
        // The count of open connections is polled down to zero after the closes, then the call is
        // retried until a freed place serves it.
        QVERIFY(QTest::qWaitFor([&] { return served.env->mcpServer()->openConnections() == 0; }));
        QVERIFY(QTest::qWaitFor([&] { return call(path, QStringLiteral("get_settings")).value("ok", false); }));
    }
};

TARNWICK_TEST(AgentSocketTest)
#include "AgentSocketTest.moc"
