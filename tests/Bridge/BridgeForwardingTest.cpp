/*
 * Runs the built bridge as a child through BridgeProcess, writing JSON-RPC lines to its standard
 * input and reading its answers, while a FakeAgentPeer plays the application on a UNIX socket or
 * nothing listens. The tests pin how the socket path is chosen, what a tool call or resource read
 * answers when no application is reachable or only its instance lock is held, which request line
 * reaches the peer, and how each peer reply becomes a tool result or a JSON-RPC answer. Each test
 * builds its own bridge and peer in the shared temporary folder and scopes environment changes
 * with EnvGuard.
 */
#include "BridgeProcess.h"
#include "EnvGuard.h"
#include "FakeAgentPeer.h"
#include "Services/InstanceLock.h"
#include "TestRegistry.h"
#include "Util/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <set>

using nlohmann::json;

// Tool calls and resource reads of `tarnwick-mcp`, against a fake application on the agent socket.
namespace {

// Exact text of an app_not_running tool error. Two tests compare it verbatim, and the
// toolCallReplyShapes rows for a peer that closes early spell out the same text.
const std::string kNotRunning = "Tarnwick is not running — start the app to use this tool.";

// Sends one tools/call request and takes the bridge's next output line as its answer. The bridge
// answers in request order, so that line belongs to this id. If no line comes before the deadline,
// readMessage yields a discarded JSON value rather than throwing.
json callTool(BridgeProcess& bridge, int id, const json& params)
{
    bridge.sendLine({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}});
    return bridge.readMessage();
}

// The resources/read counterpart of callTool: the params hold only the uri.
json readResource(BridgeProcess& bridge, int id, const std::string& uri)
{
    bridge.sendLine({{"jsonrpc", "2.0"}, {"id", id}, {"method", "resources/read"}, {"params", {{"uri", uri}}}});
    return bridge.readMessage();
}

// A tool result's one text, or a description of what is wrong with its shape.
std::string toolText(const json& message, bool* isError)
{
    // A missing "result" becomes null, so the shape check below fails and returns a description
    // instead of throwing.
    const json& result = message.value("result", json());
    // A well-formed tool result has exactly two members (content and isError) and exactly one
    // content item. Most callers pass the returned text to json::parse, so a description of a bad
    // shape throws there, and the test fails with the whole message in view.
    if (!result.is_object() || result.size() != 2 || !result["content"].is_array() || result["content"].size() != 1)
        return "malformed tool result: " + message.dump();
    // The single item must have exactly two members: type "text" and a string text.
    const json& item = result["content"][0];
    if (item.size() != 2 || item.value("type", "") != "text" || !item["text"].is_string())
        return "malformed content item: " + message.dump();
    *isError = result["isError"].get<bool>();
    return item["text"].get<std::string>();
}

// Builds dir + "/" + a run of 's' + ".sock" whose size in bytes is exactly length; the 5 is the
// size of ".sock". Example: for dir "/tmp/x" the prefix "/tmp/x/" is 7 bytes, so length 107 gives
// 107 - 7 - 5 = 95 's' and a total of 7 + 95 + 5 = 107. encodeName makes the count one of bytes
// rather than characters.
QByteArray pathOfLength(const QString& dir, int length)
{
    QByteArray path = QFile::encodeName(dir) + "/";
    path += QByteArray(length - path.size() - 5, 's') + ".sock";
    return path;
}

} // namespace

class BridgeForwardingTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // The socket path for tests that hand the bridge an explicit TARNWICK_SOCKET_PATH. It is
    // returned as std::string because FakeAgentPeer takes one.
    std::string peerPath() const { return tmp.filePath(QStringLiteral("agent.sock")).toStdString(); }

private Q_SLOTS:
    // Every socket, data folder and placeholder path below lives inside tmp, so nothing can run
    // without it.
    void initTestCase() { QVERIFY(tmp.isValid()); }

    void nothingListening_data()
    {
        QTest::addColumn<QString>("socketPath");
        // "<tmp>" is replaced with the temporary folder in the test body. The relative row is
        // resolved against the bridge's working directory, where nothing listens.
        QTest::newRow("no file") << QStringLiteral("<tmp>/absent.sock");
        QTest::newRow("a file that is no socket") << QStringLiteral("<tmp>/plain-file");
        QTest::newRow("relative path") << QStringLiteral("relative/agent.sock");
    }
    void nothingListening()
    {
        QFETCH(QString, socketPath);
        socketPath.replace(QStringLiteral("<tmp>"), tmp.path());
        // plain-file is created empty in every row, so the second row points at a file that exists
        // but is no socket.
        QFile plain(tmp.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // XDG_DATA_HOME points at a folder that does not exist, so the bridge finds no instance
        // lock there. The answer is then "not running", not "server off".
        const EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("nothing-runs"))));
        BridgeProcess bridge(socketPath);
        QVERIFY(bridge.start());
        bool isError = false;
        // A failed tool call is a normal result with isError set, not a JSON-RPC error. Its text
        // is itself JSON, which is parsed here.
        const json text = json::parse(toolText(callTool(bridge, 1, {{"name", "list_accounts"}}), &isError));
        QVERIFY(isError);
        COMPARE_JSON(text, json({{"error", {{"code", "app_not_running"}, {"message", kNotRunning}}}}));
        // The same missing socket, met by a resource read, is a JSON-RPC error -32000. Its message
        // names the socket path exactly as it was given; in the relative row it stays unresolved.
        const json read = readResource(bridge, 2, "tarnwick://settings");
        const std::string message =
            "could not connect to tarnwick-agent.sock at " + socketPath.toStdString() + " — is Tarnwick running?";
        COMPARE_JSON(read, json({{"jsonrpc", "2.0"}, {"id", 2}, {"error", {{"code", -32000}, {"message", message}}}}));
        QVERIFY(bridge.finishesCleanly());
    }

    // An application that runs with its agent server off is told apart from one that is not
    // running: it holds its instance lock for as long as it runs, and only a live holder counts.
    void serverOffWhileTheApplicationRuns()
    {
        // With the data folder at tmp/running, the application's own folder is running/Tarnwick.
        // That is where the lock is taken, and also where the bridge would look for the socket,
        // which is absent.
        const EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("running"))));
        const QString appDir = tmp.filePath(QStringLiteral("running/Tarnwick"));
        QVERIFY(QDir().mkpath(appDir));
        // The lock is taken by this test process, so its holder is alive for the first pass.
        Result<InstanceLock> lock = InstanceLock::acquire(appDir);
        QVERIFY2(lock, qPrintable(lock.error()));
        const std::string serverOff = "Tarnwick is running, but its agent server is off — turn on \"Run MCP agent "
                                      "server\" on Tarnwick's MCP screen (or in Settings) to use this tool.";
        // The first pass holds the lock and the second has released it. The lock file exists in
        // both passes (checked below), and after release it still names this live test process. So
        // the bridge cannot decide by the file's existence alone.
        for (const bool running : {true, false}) {
            // No socket in the data folder: the server is off, or nothing runs at all. A lock file
            // left behind by an application that has quit holds its process id still.
            if (!running)
                lock->release();
            QVERIFY(QFileInfo::exists(appDir + QStringLiteral("/tarnwick.lock")));
            // nullopt removes TARNWICK_SOCKET_PATH, so the bridge must derive the socket from the
            // data folder.
            BridgeProcess bridge(std::nullopt);
            QVERIFY(bridge.start());
            bool isError = false;
            const json text = json::parse(toolText(callTool(bridge, 1, {{"name", "list_accounts"}}), &isError));
            QVERIFY(isError);
            if (running)
                COMPARE_JSON(text, json({{"error", {{"code", "agent_server_off"}, {"message", serverOff}}}}));
            else
                COMPARE_JSON(text, json({{"error", {{"code", "app_not_running"}, {"message", kNotRunning}}}}));
            QVERIFY(bridge.finishesCleanly());
        }
    }

    // The bridge finds the socket by the application's own rule for its data folder.
    void socketPathFollowsTheApplication_data()
    {
        QTest::addColumn<QString>("override"); // "<unset>" removes the variable
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("expected"); // empty: where the application puts it
        // An override that is set and non-empty is used as given, whatever the data folder holds.
        QTest::newRow("override wins") << "<tmp>/elsewhere.sock"
                                       << "<tmp>/data"
                                       << "<tmp>/elsewhere.sock";
        // An override that is set but empty behaves like no override: the socket is expected in
        // the application's folder.
        QTest::newRow("empty override") << ""
                                        << "<tmp>/data"
                                        << "";
        QTest::newRow("no override") << "<unset>"
                                     << "<tmp>/data"
                                     << "";
        // The trailing-slash, empty, unset and relative XDG_DATA_HOME rows all expect the path
        // that PathHelpers::appSupportDir computes under the same environment. The bridge must
        // agree with it in each case.
        QTest::newRow("XDG_DATA_HOME with trailing slash") << "<unset>"
                                                           << "<tmp>/data/"
                                                           << "";
        QTest::newRow("XDG_DATA_HOME empty") << "<unset>"
                                             << ""
                                             << "";
        QTest::newRow("XDG_DATA_HOME unset") << "<unset>"
                                             << "<unset>"
                                             << "";
        QTest::newRow("XDG_DATA_HOME relative") << "<unset>"
                                                << "data"
                                                << "";
    }
    void socketPathFollowsTheApplication()
    {
        QFETCH(QString, override);
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        // The placeholder is replaced in all three columns, including the expected path and the
        // override.
        for (QString* s : {&override, &xdgDataHome, &expected})
            s->replace(QStringLiteral("<tmp>"), tmp.path());
        // Maps "<unset>" to nullopt, which is handed to EnvGuard in place of a value; any other
        // text is encoded to bytes.
        const auto envValue = [](const QString& v) {
            return v == QStringLiteral("<unset>") ? std::nullopt : std::optional(QFile::encodeName(v));
        };
        // HOME is pinned inside tmp, so any HOME-based fallback of the data-folder rule resolves
        // into the temporary folder.
        const EnvGuard home("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
        const EnvGuard xdg("XDG_DATA_HOME", envValue(xdgDataHome));
        // The expected path is computed here, after the environment is set and in this process, so
        // the application's own helper gives the reference the bridge has to match.
        if (expected.isEmpty())
            expected = PathHelpers::appSupportDir() + QStringLiteral("/tarnwick-agent.sock");
        // The folder may not exist yet, and the peer cannot bind its socket without it.
        QVERIFY(QDir().mkpath(QFileInfo(expected).path()));

        // The peer listens only at the expected path, so the call succeeds only if the bridge
        // resolves that same path.
        FakeAgentPeer peer(QFile::encodeName(expected).toStdString());
        QVERIFY(peer.listening());
        BridgeProcess bridge(override == QStringLiteral("<unset>") ? std::nullopt : std::optional(override));
        QVERIFY(bridge.start());
        // Preset to true: only a well-formed, non-error result from the peer clears it.
        bool isError = true;
        toolText(callTool(bridge, 1, {{"name", "list_accounts"}}), &isError);
        QVERIFY(!isError);
        // Exactly one request arriving shows that the one call reached this peer and was not
        // repeated.
        QCOMPARE(peer.requests().size(), size_t(1));
        QVERIFY(bridge.finishesCleanly());
    }

    // A UNIX socket address holds 107 path bytes; a longer path is never tried, and is said to be
    // too long rather than the application to be off.
    void socketPathLengthLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("tried");
        // 107 path bytes plus the terminating zero fill the 108-byte sun_path exactly. 108 bytes
        // plus the zero make 109, the count the error message quotes.
        QTest::newRow("107 bytes") << 107 << true;
        QTest::newRow("108 bytes") << 108 << false;
    }
    void socketPathLengthLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, tried);
        const QByteArray path = pathOfLength(tmp.path(), length);
        // Guards the helper: the row's length must be the path's size in bytes.
        QCOMPARE(path.size(), length);
        // No socket can be bound where none is tried either.
        std::optional<FakeAgentPeer> peer;
        if (tried) {
            peer.emplace(path.toStdString());
            QVERIFY(peer->listening());
        }
        // decodeName turns the bytes back into the QString that BridgeProcess puts into
        // TARNWICK_SOCKET_PATH.
        BridgeProcess bridge(QFile::decodeName(path));
        QVERIFY(bridge.start());
        bool isError = false;
        const json text = json::parse(toolText(callTool(bridge, 1, {{"name", "list_accounts"}}), &isError));
        // A tried path reaches the peer and succeeds. An untried path ends in a tool error, not a
        // success.
        QCOMPARE(isError, !tried);
        // One connection proves that the 107-byte path was actually connected to, not merely
        // accepted.
        if (peer)
            QCOMPARE(peer->connections(), 1);
        if (!tried) {
            // The too-long case uses the generic code "error" instead of app_not_running. Its
            // message carries the byte counts, the path itself and the variable to change.
            COMPARE_JSON(text["error"]["code"], json("error"));
            COMPARE_JSON(text["error"]["message"],
                         json("the agent socket path is too long (109 > 108 bytes, the end's zero included), so "
                              "Tarnwick cannot listen there: " +
                              path.toStdString() + " — set TARNWICK_SOCKET_PATH to a shorter path"));
        }
        QVERIFY(bridge.finishesCleanly());
    }

    void requestLinesCarryToolArgsAndFreshIds()
    {
        // The answers the bridge gets back are ignored here; only what the peer receives is
        // checked afterwards.
        FakeAgentPeer peer(peerPath());
        BridgeProcess bridge(QString::fromStdString(peerPath()));
        QVERIFY(bridge.start());
        // Nested values, a float, false and non-ASCII text must reach the peer unchanged.
        const json args = {{"repoId", "r/1"}, {"nested", {{"list", {1, 2.5, "é—↔"}}, {"flag", false}}}};
        callTool(bridge, 1, {{"name", "get_repository"}, {"arguments", args}});
        callTool(bridge, 2, {{"name", "list_accounts"}});
        // Explicit null arguments are forwarded as null, and an array as the array. Absent
        // arguments become an empty object, as the expected table below shows.
        callTool(bridge, 3, {{"name", "any_name_at_all"}, {"arguments", nullptr}});
        callTool(bridge, 4, {{"name", "x"}, {"arguments", {1, "two"}}});
        // A resource read is forwarded like a tool call, with tool "resources/read" and args
        // holding the uri.
        readResource(bridge, 5, "tarnwick://audit-log");
        // A tool call sent as a notification is carried out all the same.
        bridge.sendLine({{"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", {{"name", "rescan_now"}}}});
        // The probe's reply must be the first line read. The probe also makes the bridge finish
        // the notification before standard input is closed.
        QVERIFY(bridge.nothingWrittenBeforeProbe());
        QVERIFY(bridge.finishesCleanly());

        const std::vector<std::string> lines = peer.requests();
        QCOMPARE(lines.size(), size_t(6));
        // Six requests over six connections: no connection is reused between calls.
        QCOMPARE(peer.connections(), 6); // one connection per request
        // Entries are in send order and are matched to lines[i] by index, so the peer must receive
        // the requests in that order.
        const std::pair<std::string, json> expected[] = {
            {"get_repository", args},
            {"list_accounts", json::object()},
            {"any_name_at_all", nullptr},
            {"x", {1, "two"}},
            {"resources/read", {{"uri", "tarnwick://audit-log"}}},
            {"rescan_now", json::object()},
        };
        const QRegularExpression uuid(
            QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
        std::set<std::string> ids;
        for (size_t i = 0; i < lines.size(); ++i) {
            // No blank or newline anywhere in the line: requests are written as compact JSON, one
            // per line.
            QVERIFY2(lines[i].find_first_of(" \n") == std::string::npos, lines[i].c_str()); // compact
            const json request = json::parse(lines[i]);
            // Exactly tool, args and requestId. The client's JSON-RPC id is not among them.
            QCOMPARE(request.size(), size_t(3));
            COMPARE_JSON(request["tool"], json(expected[i].first));
            COMPARE_JSON(request["args"], expected[i].second);
            const std::string id = request["requestId"].get<std::string>();
            // 36 characters in the 8-4-4-4-12 hexadecimal form of a UUID.
            QCOMPARE(id.size(), size_t(36));
            QVERIFY2(uuid.match(QString::fromStdString(id)).hasMatch(), id.c_str());
            ids.insert(id);
        }
        // A set as large as the list means that every requestId is distinct.
        QCOMPARE(ids.size(), lines.size());
    }

    void toolCallReplyShapes_data()
    {
        // The peer writes the pieces separately, so the bridge must gather a reply across several
        // reads.
        QTest::addColumn<QList<QByteArray>>("reply"); // written piece by piece
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, QList<QByteArray> reply, bool isError, const QByteArray& text) {
            QTest::newRow(name) << reply << isError << text;
        };
        // Success results come back as their compact JSON text. A missing result gives "{}", and
        // null gives "null".
        row("ok with an object",
            {R"({"ok":true,"result":{"repos":[]}})"
             "\n"},
            false, R"({"repos":[]})");
        row("ok with a text",
            {R"({"ok":true,"result":"done"})"
             "\n"},
            false, R"("done")");
        row("ok with null",
            {R"({"ok":true,"result":null})"
             "\n"},
            false, "null");
        row("ok without a result",
            {R"({"ok":true})"
             "\n"},
            false, "{}");
        // Integers and 2.5 come out as written, and 3.0 comes out as 3.
        row("numbers keep their kind",
            {R"({"ok":true,"result":[1,true,2.5,3.0,null,0,-4]})"
             "\n"},
            false, "[1,true,2.5,3,null,0,-4]");
        // This is 2^64, one past the unsigned 64-bit range. It is held as a double and written
        // with ".0".
        row("number above the integer range",
            {R"({"ok":true,"result":18446744073709551616})"
             "\n"},
            false, "18446744073709551616.0");
        // A slash stays unescaped, and non-ASCII text stays as raw UTF-8 bytes.
        row("slashes and non-ASCII unescaped",
            {R"({"ok":true,"result":{"path":"a/b","t":"—↔é"}})"
             "\n"},
            false, R"({"path":"a/b","t":"—↔é"})");
        row("control characters escaped",
            {R"({"ok":true,"result":"a\nb\u0001"})"
             "\n"},
            false, R"("a\nb\u0001")");
        // The invalid byte 0xFF in the reply becomes U+FFFD, whose UTF-8 bytes are EF BF BD,
        // instead of failing the call.
        row("invalid UTF-8 replaced",
            {"{\"ok\":true,\"result\":\"a\xff"
             "b\"}\n"},
            false,
            "\"a\xEF\xBF\xBD"
            "b\"");
        row("reply in pieces", {R"({"ok":tr)", R"(ue,"result":)", "7}\n"}, false, "7");
        // Only the first line of a reply is read; the second reply on the same connection is
        // ignored.
        row("only the first line counts", {"{\"ok\":true,\"result\":1}\n{\"ok\":true,\"result\":2}\n"}, false, "1");
        // A carriage return before the newline does not spoil the reply.
        row("crlf reply", {"{\"ok\":true,\"result\":1}\r\n"}, false, "1");
        // The application's error object is passed through as it is, with its hint only when one
        // was sent.
        row("failure with hint",
            {R"({"ok":false,"error":{"code":"denied","message":"level too low","hint":"raise it"}})"
             "\n"},
            true, R"({"error":{"code":"denied","message":"level too low","hint":"raise it"}})");
        row("failure without hint",
            {R"({"ok":false,"error":{"code":"not_found","message":"no such repo"}})"
             "\n"},
            true, R"({"error":{"code":"not_found","message":"no such repo"}})");
        // A failure without a usable error object gets the generic code "error" and the message
        // "unknown error". This includes an error that is no object, or whose members have other
        // kinds.
        row("failure without error",
            {R"({"ok":false})"
             "\n"},
            true, R"({"error":{"code":"error","message":"unknown error"}})");
        row("error that is no object",
            {R"({"ok":false,"error":"boom"})"
             "\n"},
            true, R"({"error":{"code":"error","message":"unknown error"}})");
        row("error members of other kinds",
            {R"({"ok":false,"error":{"code":4,"message":null,"hint":1}})"
             "\n"},
            true, R"({"error":{"code":"error","message":"unknown error"}})");
        // Only the boolean true counts as success: 1 and "true" are failures. An array reply fails
        // in the same way.
        row("ok is the number 1",
            {R"({"ok":1,"result":{}})"
             "\n"},
            true, R"({"error":{"code":"error","message":"unknown error"}})");
        row("ok is a text",
            {R"({"ok":"true","result":{}})"
             "\n"},
            true, R"({"error":{"code":"error","message":"unknown error"}})");
        row("reply is an array", {"[1]\n"}, true, R"({"error":{"code":"error","message":"unknown error"}})");
        // A peer that closes without finishing a line is reported like a missing socket, as
        // app_not_running.
        row("closed without a newline", {R"({"ok":true,"result":{}})"}, true,
            R"({"error":{"code":"app_not_running","message":"Tarnwick is not running — start the app to use this tool."}})");
        row("closed without a word", {}, true,
            R"({"error":{"code":"app_not_running","message":"Tarnwick is not running — start the app to use this tool."}})");
    }
    void toolCallReplyShapes()
    {
        QFETCH(QList<QByteArray>, reply);
        QFETCH(bool, isError);
        QFETCH(QByteArray, text);
        FakeAgentPeer peer(peerPath());
        // The pieces form one Reply, and script is given a list holding just that one.
        FakeAgentPeer::Reply pieces;
        for (const QByteArray& piece : reply)
            pieces.push_back(piece.toStdString());
        peer.script({pieces});
        BridgeProcess bridge(QString::fromStdString(peerPath()));
        QVERIFY(bridge.start());
        // Preset to the opposite of the row's expectation, so a malformed result cannot pass.
        bool gotError = !isError;
        const std::string got = toolText(callTool(bridge, 1, {{"name", "get_settings"}}), &gotError);
        QCOMPARE(gotError, isError);
        // Error texts are compared as parsed JSON. Success texts are compared byte for byte, since
        // their exact formatting is what the rows pin.
        if (isError) // the order of keys inside the text is not fixed
            COMPARE_JSON(json::parse(got, nullptr, false), json::parse(text.toStdString()));
        else
            QCOMPARE(QByteArray::fromStdString(got), text);
        QVERIFY(bridge.finishesCleanly());
    }

    // Replies the bridge cannot read still end as a failed tool result, and the bridge serves on.
    void unreadableRepliesFailTheCall_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("not JSON") << QByteArray("<html>\n");
        QTest::newRow("truncated") << QByteArray("{\"ok\":true,\n");
        // 200000 levels of nesting, which the bridge must refuse to read without crashing.
        QTest::newRow("nested beyond reason") << QByteArray(200000, '[') + QByteArray(200000, ']') + "\n";
        // 1e999 exceeds the double range, so the number cannot be read at all.
        QTest::newRow("number no double holds") << QByteArray("{\"ok\":true,\"result\":1e999}\n");
    }
    void unreadableRepliesFailTheCall()
    {
        QFETCH(QByteArray, reply);
        FakeAgentPeer peer(peerPath());
        peer.script({{reply.toStdString()}});
        BridgeProcess bridge(QString::fromStdString(peerPath()));
        QVERIFY(bridge.start());
        bool isError = false;
        const json text = json::parse(toolText(callTool(bridge, 1, {{"name", "get_settings"}}), &isError));
        QVERIFY(isError);
        // An unreadable reply gets the generic code, some non-empty explanation and never a hint.
        COMPARE_JSON(text["error"]["code"], json("error"));
        QVERIFY(!text["error"]["message"].get<std::string>().empty());
        QVERIFY(!text["error"].contains("hint"));
        // The resource read of the same reply is an internal error.
        peer.script({{reply.toStdString()}});
        const json read = readResource(bridge, 2, "tarnwick://settings");
        // As a resource read, the same failure is JSON-RPC -32603, with a message beginning
        // "Internal error: ".
        COMPARE_JSON(read["error"]["code"], json(-32603));
        QVERIFY(read["error"]["message"].get<std::string>().starts_with("Internal error: "));
        QVERIFY(bridge.nothingWrittenBeforeProbe());
        QVERIFY(bridge.finishesCleanly());
    }

    void resourceReadReplyShapes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected"); // the whole message
        const QByteArray uri = "tarnwick://repositories/local";
        // Builds the complete success message: one contents item with the uri, the mimeType
        // application/json, and the result's compact JSON as text.
        const auto contents = [&](const QByteArray& text) {
            return QByteArray::fromStdString(json({{"jsonrpc", "2.0"},
                                                   {"id", 1},
                                                   {"result",
                                                    {{"contents", json::array({{{"uri", uri.toStdString()},
                                                                                {"mimeType", "application/json"},
                                                                                {"text", text.toStdString()}}})}}}})
                                                 .dump());
        };
        // Builds a complete JSON-RPC error answer with id 1.
        const auto error = [](int code, const char* message) {
            return QByteArray::fromStdString(
                json({{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", code}, {"message", message}}}}).dump());
        };
        QTest::newRow("ok") << QByteArray(R"({"ok":true,"result":[{"id":"r1"}]})"
                                          "\n")
                            << contents(R"([{"id":"r1"}])");
        QTest::newRow("ok without a result") << QByteArray(R"({"ok":true})"
                                                           "\n")
                                             << contents("{}");
        // An application refusal becomes -32000 carrying only the application's message; its code
        // is dropped.
        QTest::newRow("application refuses")
            << QByteArray(R"({"ok":false,"error":{"code":"not_found","message":"unknown resource `x`"}})"
                          "\n")
            << error(-32000, "unknown resource `x`");
        // A failure with no error, an empty error, or an ok that is not true all become -32000
        // "resource unavailable".
        QTest::newRow("failure without error") << QByteArray(R"({"ok":false})"
                                                             "\n")
                                               << error(-32000, "resource unavailable");
        QTest::newRow("failure with an empty error") << QByteArray(R"({"ok":false,"error":{}})"
                                                                   "\n")
                                                     << error(-32000, "resource unavailable");
        QTest::newRow("ok is not true") << QByteArray(R"({"ok":"yes","result":{}})"
                                                      "\n")
                                        << error(-32000, "resource unavailable");
        // A peer that closes before its newline is reported as a missed response, unlike a tool
        // call, where it is app_not_running.
        QTest::newRow("closed without a newline")
            << QByteArray(R"({"ok":true})")
            << error(-32000, "no response from Tarnwick within 120s (app busy or stalled)");
    }
    void resourceReadReplyShapes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        FakeAgentPeer peer(peerPath());
        peer.script({{reply.toStdString()}});
        BridgeProcess bridge(QString::fromStdString(peerPath()));
        QVERIFY(bridge.start());
        // The whole answer is compared, id and jsonrpc included.
        COMPARE_JSON(readResource(bridge, 1, "tarnwick://repositories/local"), json::parse(expected.toStdString()));
        QVERIFY(bridge.finishesCleanly());
        // Any URI goes to the application as it was asked for.
        COMPARE_JSON(json::parse(peer.requests().at(0))["args"], json({{"uri", "tarnwick://repositories/local"}}));
    }
};

TARNWICK_TEST(BridgeForwardingTest)
#include "BridgeForwardingTest.moc"
