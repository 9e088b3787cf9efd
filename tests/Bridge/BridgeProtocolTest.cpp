/*
 * Exercises the bridge's own JSON-RPC handling over standard input and output. It covers
 * command-line switches, fixed answers, id echoing and validation, invalid and unreadable lines,
 * silent notifications, newline framing, shutdown and exit, and survival of a closed output. The
 * helpers build the exact expected messages, and normalised parses tool-result texts so that key
 * order inside them does not matter. Where a FakeAgentPeer listens, zero connections prove that
 * refused requests never reach the application. The last test spawns the bridge with POSIX calls
 * to control its signals.
 */
#include "BridgeProcess.h"
#include "FakeAgentPeer.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using nlohmann::json;

// The process environment, copied for the child started by posix_spawn.
extern char** environ;

// The JSON-RPC side of `tarnwick-mcp`: command line, handshake, catalogs, ids and framing. Nothing
// listens on the socket path unless a test starts a peer.
namespace {

// The whole --version output, newline included, built with the version macro fixed at build time.
const QString kVersionLine = QStringLiteral("Tarnwick " TARNWICK_VERSION " (protocol 2025-11-25)\n");

const char* kInstructions =
    "Read tools (L0) work directly. To mutate: call a propose_* tool, ask the user to confirm in Tarnwick → Agent "
    "Review to get a confirmationToken, then call the apply/git tool with that token. Dangerous git is always blocked.";

// The protocolVersion member echoes the version the client asked for, or the default when it gave
// none usable. The capabilities are empty objects for tools, resources and prompts.
json initializeResult(const std::string& protocolVersion)
{
    return {{"protocolVersion", protocolVersion},
            {"serverInfo", {{"name", "Tarnwick"}, {"version", TARNWICK_VERSION}}},
            {"capabilities", {{"tools", json::object()}, {"resources", json::object()}, {"prompts", json::object()}}},
            {"instructions", kInstructions}};
}

json parseError()
{
    // id is null, since no id can be read from an unreadable line.
    return {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};
}

json rpcError(int id, int code, const std::string& message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json rpcResult(int id, const json& result)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

// Tool failures are results, not JSON-RPC errors: isError is true, and the error object is dumped
// into a single text item.
json toolError(const std::string& code, const std::string& message)
{
    const json text = {{"error", {{"code", code}, {"message", message}}}};
    return {{"content", json::array({{{"type", "text"}, {"text", text.dump()}}})}, {"isError", true}};
}

// The text of a tool result is compared as JSON: the order of keys inside it is not fixed.
json normalised(json message)
{
    // Each text is replaced by its parsed JSON, or by a discarded value if it is not JSON.
    // Expected and actual are both normalised, and nlohmann sorts object keys when dumping, so the
    // comparison ignores key order inside texts.
    if (message.contains("result") && message["result"].is_object() && message["result"].contains("content")) {
        for (json& item : message["result"]["content"])
            item["text"] = json::parse(item["text"].get<std::string>(), nullptr, false);
    }
    return message;
}

} // namespace

class BridgeProtocolTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // Nothing binds this path, so any forwarding fails instead of reaching an application.
    QString noSocket() const { return tmp.filePath(QStringLiteral("nothing-listens.sock")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The closed-output test writes into a pipe whose child may be gone.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("lines"); // 0: the version line alone
        QTest::newRow("version") << QStringList{"--version"} << 0;
        // --version wins wherever it stands, and arguments the bridge does not know are ignored.
        QTest::newRow("version wins over selftest") << QStringList{"--selftest", "--version"} << 0;
        QTest::newRow("unknown arguments ignored") << QStringList{"--verbose", "--version", "x"} << 0;
        // --selftest writes two JSON lines and exits.
        QTest::newRow("selftest") << QStringList{"--selftest"} << 2;
        QTest::newRow("selftest among others") << QStringList{"serve", "--selftest"} << 2;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, lines);
        // Standard input stays open: neither switch may wait for it.
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start(args));
        QVERIFY(bridge.process().waitForFinished(30000));
        QCOMPARE(bridge.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.process().exitCode(), 0);
        const QByteArray out = bridge.remainingOutput();
        if (lines == 0) {
            QCOMPARE(QString::fromUtf8(out), kVersionLine);
            return;
        }
        // Splitting "a\nb\n" gives three parts with an empty last one: exactly two
        // newline-terminated lines.
        const QList<QByteArray> split = out.split('\n');
        QCOMPARE(split.size(), 3);
        QVERIFY(split[2].isEmpty());
        // The first selftest line is the answer to an initialize with id 1 and no version, so it
        // uses the default version.
        COMPARE_JSON(json::parse(split[0].toStdString()), rpcResult(1, initializeResult("2025-11-25")));
        const json second = json::parse(split[1].toStdString());
        COMPARE_JSON(second["id"], json(2));
        QCOMPARE(second["result"]["tools"].size(), size_t(60));
    }

    void selftestListsWhatToolsListAnswers()
    {
        // runToEnd gives the selftest's whole output; its second line is the tools/list answer
        // with id 2.
        const QByteArray selftest = runToEnd({QStringLiteral("--selftest")});
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        bridge.sendLine({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
        // The interactive tools/list answer must equal that selftest line.
        COMPARE_JSON(json::parse(bridge.readLine().toStdString()), json::parse(selftest.split('\n')[1].toStdString()));
        QVERIFY(bridge.finishesCleanly());
    }

    void methodsAnswerExactly_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        const auto row = [](const char* name, const json& request, const json& reply) {
            QTest::newRow(name) << QByteArray::fromStdString(request.dump())
                                << QByteArray::fromStdString(normalised(reply).dump());
        };
        // A text protocolVersion is echoed. A number, missing params or array params fall back to
        // the default.
        row("initialize echoes another protocol version",
            {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2024-11-05"}}}},
            rpcResult(1, initializeResult("2024-11-05")));
        row("initialize without params", {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}},
            rpcResult(1, initializeResult("2025-11-25")));
        row("initialize with a non-text version",
            {{"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", 20251125}}}},
            rpcResult(1, initializeResult("2025-11-25")));
        row("initialize with array params", {{"id", 1}, {"method", "initialize"}, {"params", {1, 2}}},
            rpcResult(1, initializeResult("2025-11-25")));
        row("ping", {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}}, rpcResult(2, json::object()));
        row("resource templates", {{"id", 3}, {"method", "resources/templates/list"}},
            rpcResult(3, {{"resourceTemplates", json::array()}}));
        row("shutdown answers null", {{"id", 4}, {"method", "shutdown"}}, rpcResult(4, nullptr));
        // Method names match by case, so "tools/List" is unknown. A method that is missing or not
        // text yields an empty name in the message.
        row("unknown method", {{"id", 5}, {"method", "tools/List"}},
            rpcError(5, -32601, "Method not found: tools/List"));
        row("method that is not a text", {{"id", 6}, {"method", 12}}, rpcError(6, -32601, "Method not found: "));
        row("no method", {{"id", 7}}, rpcError(7, -32601, "Method not found: "));
        // A non-text name is treated as missing, giving -32602. A text name that matches no prompt
        // gives -32001.
        row("prompt without a name", {{"id", 8}, {"method", "prompts/get"}, {"params", {{"name", 3}}}},
            rpcError(8, -32602, "`name` is required for prompts/get"));
        row("prompt of no known name", {{"id", 9}, {"method", "prompts/get"}, {"params", {{"name", "Cleanup_today"}}}},
            rpcError(9, -32001, "unknown prompt `Cleanup_today`"));
        row("resource read without a uri", {{"id", 10}, {"method", "resources/read"}, {"params", json::array()}},
            rpcError(10, -32602, "`uri` is required for resources/read"));
        // A tool call with no text name is refused as a tool result with invalid_params, not as a
        // JSON-RPC error.
        row("tool call without params", {{"id", 11}, {"method", "tools/call"}},
            rpcResult(11, toolError("invalid_params", "`name` is required")));
        row("tool call with array params",
            {{"id", 12}, {"method", "tools/call"}, {"params", json::array({"list_accounts"})}},
            rpcResult(12, toolError("invalid_params", "`name` is required")));
        row("tool call with a numeric name", {{"id", 13}, {"method", "tools/call"}, {"params", {{"name", 5}}}},
            rpcResult(13, toolError("invalid_params", "`name` is required")));
    }
    void methodsAnswerExactly()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        // A listening peer shows that the refused tool calls never reach the application.
        FakeAgentPeer peer(tmp.filePath(QStringLiteral("peer.sock")).toStdString());
        QVERIFY(peer.listening());
        BridgeProcess bridge(tmp.filePath(QStringLiteral("peer.sock")));
        QVERIFY(bridge.start());
        // Sent as raw bytes, so rows can hold exactly the members they test, such as no jsonrpc.
        bridge.send(request + '\n');
        QCOMPARE(QByteArray::fromStdString(normalised(bridge.readMessage()).dump()), reply);
        QVERIFY(bridge.finishesCleanly());
        // Nothing follows the single answer.
        QCOMPARE(bridge.remainingOutput(), QByteArray());
        // Zero connections: even the tool-call rows were answered by the bridge alone.
        QCOMPARE(peer.connections(), 0);
    }

    // A number goes back written as it came, a text as the same text: the client matches the
    // reply to its request by it.
    void idIsEchoed_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("echoed");
        // Each id's raw text is spliced into the request line. The expected text equals the input
        // in every row, including -0, 3.0, 1E+2 and 2^70, forms that a number re-written from its
        // value would not keep.
        QTest::newRow("text") << QByteArray(R"("req-1")") << QByteArray(R"("req-1")");
        QTest::newRow("empty text") << QByteArray(R"("")") << QByteArray(R"("")");
        QTest::newRow("text with a quote and a solidus") << QByteArray("\"a\\\"b/c\"") << QByteArray("\"a\\\"b/c\"");
        QTest::newRow("integer") << QByteArray("42") << QByteArray("42");
        QTest::newRow("zero") << QByteArray("0") << QByteArray("0");
        QTest::newRow("negative zero") << QByteArray("-0") << QByteArray("-0");
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << QByteArray("-9223372036854775808");
        QTest::newRow("whole number with a point") << QByteArray("3.0") << QByteArray("3.0");
        QTest::newRow("exponent") << QByteArray("1E+2") << QByteArray("1E+2");
        QTest::newRow("two to the 64") << QByteArray("18446744073709551616") << QByteArray("18446744073709551616");
        QTest::newRow("two to the 70") << QByteArray("1180591620717411303424") << QByteArray("1180591620717411303424");
        QTest::newRow("far above the integer range") << QByteArray("1e300") << QByteArray("1e300");
        QTest::newRow("far below the integer range") << QByteArray("-1.5e300") << QByteArray("-1.5e300");
    }
    void idIsEchoed()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, echoed);
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        // White space around the id and another member after it.
        bridge.send(R"({"jsonrpc":"2.0","id" : )" + id + R"( ,"method":"ping"})" + "\n");
        const QByteArray line = bridge.readLine();
        const json reply = json::parse(line.toStdString(), nullptr, false);
        COMPARE_JSON(reply["result"], json::object());
        // A comma or brace must follow, so a reply id that merely begins with the expected text
        // cannot pass.
        QVERIFY2(line.contains(R"("id":)" + echoed + ",") || line.contains(R"("id":)" + echoed + "}"),
                 line.constData());
        QVERIFY(bridge.finishesCleanly());
    }

    // A request's id is a string or an integer: any other id is an invalid request, answered with
    // id null, and the request is not carried out. A number too large for any double makes the
    // line unreadable.
    void idThatNamesNoRequestIsRefused_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("true") << QByteArray("true") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("false") << QByteArray("false") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("object") << QByteArray(R"({"a":1})") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("array") << QByteArray("[1]") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("null") << QByteArray("null") << -32600 << QByteArray("Invalid Request");
        // Fractions are refused, 25E-1 (that is 2.5) included, while 3.0 is echoed in idIsEchoed.
        // The rule therefore goes by value, not by notation.
        QTest::newRow("fraction") << QByteArray("1.5") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("negative fraction") << QByteArray("-7.9") << -32600 << QByteArray("Invalid Request");
        QTest::newRow("fraction with an exponent") << QByteArray("25E-1") << -32600 << QByteArray("Invalid Request");
        // 1e400 cannot be read as a double at all, so the whole line is a parse error, not an
        // invalid request.
        QTest::newRow("beyond any double") << QByteArray("1e400") << -32700 << QByteArray("Parse error");
    }
    void idThatNamesNoRequestIsRefused()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, code);
        QFETCH(QByteArray, message);
        FakeAgentPeer peer(tmp.filePath(QStringLiteral("peer.sock")).toStdString());
        QVERIFY(peer.listening());
        BridgeProcess bridge(tmp.filePath(QStringLiteral("peer.sock")));
        QVERIFY(bridge.start());
        // The request is a valid tools/call in every other respect, so carrying it out would reach
        // the peer.
        bridge.send(R"({"jsonrpc":"2.0","id":)" + id +
                    R"(,"method":"tools/call","params":{"name":"list_accounts","arguments":{}}})" + "\n");
        COMPARE_JSON(bridge.readMessage(), json({{"jsonrpc", "2.0"},
                                                 {"id", nullptr},
                                                 {"error", {{"code", code}, {"message", message.toStdString()}}}}));
        // The id-null error is the only answer; the probe's reply must come next.
        QVERIFY(bridge.nothingWrittenBeforeProbe()); // one error per line, and serving goes on
        QVERIFY(bridge.finishesCleanly());
        QCOMPARE(peer.connections(), 0);
    }

    // JSON that reads fine but is not one request object is an invalid request, not a parse error;
    // nothing in it is carried out.
    void jsonThatIsNoRequestObjectIsInvalid_data()
    {
        QTest::addColumn<QByteArray>("line");
        // A batch is refused as a whole, even when it holds one valid request or only a
        // notification.
        QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                             R"("params":{"name":"list_accounts","arguments":{}}}])");
        QTest::newRow("batch of a notification")
            << QByteArray(R"([{"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_accounts"}}])");
        QTest::newRow("empty batch") << QByteArray("[]");
        QTest::newRow("lone number") << QByteArray("42");
        QTest::newRow("lone text") << QByteArray(R"("ping")");
        // Blanks around a lone null do not make it a request.
        QTest::newRow("lone null") << QByteArray(" null ");
    }
    void jsonThatIsNoRequestObjectIsInvalid()
    {
        QFETCH(QByteArray, line);
        FakeAgentPeer peer(tmp.filePath(QStringLiteral("peer.sock")).toStdString());
        QVERIFY(peer.listening());
        BridgeProcess bridge(tmp.filePath(QStringLiteral("peer.sock")));
        QVERIFY(bridge.start());
        bridge.send(line + '\n');
        COMPARE_JSON(
            bridge.readMessage(),
            json({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}));
        QVERIFY(bridge.nothingWrittenBeforeProbe());
        QVERIFY(bridge.finishesCleanly());
        QCOMPARE(peer.connections(), 0);
    }

    void notificationsAreNeverAnswered()
    {
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        // None of these carries an id, so each is a notification and gets no answer, however its
        // handler fares.
        const char* methods[] = {"initialize",     "notifications/initialized",
                                 "ping",           "tools/list",
                                 "resources/list", "prompts/list",
                                 "shutdown",       "no/such/method",
                                 "resources/read", "prompts/get",
                                 "tools/call"};
        for (const char* method : methods)
            bridge.sendLine({{"jsonrpc", "2.0"}, {"method", method}});
        // Failing handlers stay silent too.
        bridge.sendLine({{"method", "resources/read"}, {"params", {{"uri", "tarnwick://settings"}}}});
        bridge.sendLine({{"method", "prompts/get"}, {"params", {{"name", "nope"}}}});
        // "initialized" is never answered, even with an id.
        bridge.sendLine({{"id", 5}, {"method", "initialized"}});
        bridge.sendLine({{"id", 6}, {"method", "notifications/initialized"}});
        // The probe's reply must be the first line written, proving that nothing before it was
        // answered.
        QVERIFY(bridge.nothingWrittenBeforeProbe());
        QVERIFY(bridge.finishesCleanly());
        QCOMPARE(bridge.remainingOutput(), QByteArray());
    }

    void unreadableLinesAreParseErrors_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("not JSON") << QByteArray("hello");
        // A line of only blanks is a parse error, while a truly empty line is skipped (see
        // framingFollowsNewlines).
        QTest::newRow("only blanks") << QByteArray("   \t ");
        QTest::newRow("truncated object") << QByteArray(R"({"id":1,"method":"ping")");
        QTest::newRow("trailing garbage") << QByteArray(R"({"id":1,"method":"ping"} x)");
        // Invalid UTF-8 on standard input is a parse error; it is not replaced, as it is in a
        // peer's reply.
        QTest::newRow("invalid UTF-8 in a text") << QByteArray("{\"id\":1,\"method\":\"pi\xff\xfeng\"}");
        QTest::newRow("number no double holds") << QByteArray(R"({"id":1e999,"method":"ping"})");
        // 100000 levels of nesting must be refused as a parse error without ending the bridge.
        QTest::newRow("nesting too deep") << QByteArray(R"({"id":1,"method":"ping","params":)") +
                                                 QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    }
    void unreadableLinesAreParseErrors()
    {
        QFETCH(QByteArray, line);
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        bridge.send(line + '\n');
        COMPARE_JSON(bridge.readMessage(), parseError());
        QVERIFY(bridge.nothingWrittenBeforeProbe()); // one error per line, and serving goes on
        QVERIFY(bridge.finishesCleanly());
    }

    void framingFollowsNewlines()
    {
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        // Empty lines are skipped; a carriage return before the newline is blank space to the reader.
        bridge.send("\n\n{\"id\":1,\"method\":\"ping\"}\r\n");
        COMPARE_JSON(bridge.readMessage(), rpcResult(1, json::object()));
        // Two messages in one write are both answered, in order.
        bridge.send("{\"id\":2,\"method\":\"ping\"}\n{\"id\":3,\"method\":\"shutdown\"}\n");
        COMPARE_JSON(bridge.readMessage(), rpcResult(2, json::object()));
        COMPARE_JSON(bridge.readMessage(), rpcResult(3, nullptr));
        // A message split over several writes is answered once its newline arrives.
        bridge.send("{\"id\":4,\"met");
        // No output within 300 ms shows that the bridge waits for the newline instead of answering
        // a partial line.
        QVERIFY(!bridge.process().waitForReadyRead(300));
        bridge.send("hod\":\"ping\"}");
        bridge.send("\n");
        COMPARE_JSON(bridge.readMessage(), rpcResult(4, json::object()));
        // A message longer than one read of standard input.
        const std::string longId(20000, 'x');
        bridge.sendLine({{"id", longId}, {"method", "ping"}});
        COMPARE_JSON(bridge.readMessage()["id"], json(longId));
        QVERIFY(bridge.finishesCleanly());
    }

    void shutdownKeepsServingAndExitEndsAtOnce()
    {
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        // After shutdown the bridge keeps answering; tools/list still lists 60 tools.
        bridge.sendLine({{"id", 1}, {"method", "shutdown"}});
        COMPARE_JSON(bridge.readMessage(), rpcResult(1, nullptr));
        bridge.sendLine({{"id", 2}, {"method", "tools/list"}});
        QCOMPARE(bridge.readMessage()["result"]["tools"].size(), size_t(60));
        // "exit" ends the program without an answer and without waiting for the end of input.
        bridge.sendLine({{"id", 3}, {"method", "exit"}});
        // The ping after exit is never answered. Standard input is still open, so the bridge ends
        // on exit alone.
        bridge.sendLine({{"id", 4}, {"method", "ping"}});
        QVERIFY(bridge.process().waitForFinished(30000));
        QCOMPARE(bridge.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.process().exitCode(), 0);
        QCOMPARE(bridge.remainingOutput(), QByteArray());
    }

    void unterminatedLastLineIsNotAnswered()
    {
        BridgeProcess bridge(noSocket());
        QVERIFY(bridge.start());
        // The second message has no newline. After standard input closes it is dropped without an
        // answer.
        bridge.send("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}");
        COMPARE_JSON(bridge.readMessage(), rpcResult(1, json::object()));
        QVERIFY(bridge.finishesCleanly());
        QCOMPARE(bridge.remainingOutput(), QByteArray());
    }

    // A client that stops reading must not end the bridge with SIGPIPE: it keeps carrying out what
    // it is sent, and still ends normally at the end of its input.
    void closedOutputDoesNotEndTheBridge()
    {
        // The peer shows that the tool call sent after output was lost is still carried out.
        FakeAgentPeer peer(tmp.filePath(QStringLiteral("closed-output.sock")).toStdString());
        QVERIFY(peer.listening());
        int in[2], out[2];
        // O_CLOEXEC keeps these descriptors out of the child, except the two that dup2 places on
        // its standard input and output, because dup2 clears the flag on the new descriptor.
        QCOMPARE(::pipe2(in, O_CLOEXEC), 0);
        QCOMPARE(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const QByteArray program = BridgeProcess::program().toLocal8Bit();
        const QByteArray socketVar =
            "TARNWICK_SOCKET_PATH=" + tmp.filePath(QStringLiteral("closed-output.sock")).toLocal8Bit();
        // The child gets this process's environment plus TARNWICK_SOCKET_PATH, followed by the
        // terminating null that posix_spawn expects.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(const_cast<char*>(socketVar.constData()));
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        // This process ignores SIGPIPE; the bridge must not count on inheriting that.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // An ignored signal stays ignored across exec. Resetting SIGPIPE to its default means the
        // bridge's own handling is what keeps it alive.
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.constData(), &actions, &attr, argv, env.data());
        // The parent closes its copies of the child's pipe ends next. Closing out[0] as well
        // leaves the bridge's output with no reader, so its writes fail with EPIPE or raise
        // SIGPIPE.
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in[0]);
        ::close(out[1]);
        ::close(out[0]); // nobody reads the bridge's output any more
        QCOMPARE(rc, 0);

        // The first two requests produce answers that cannot be delivered. The third must still
        // reach the peer.
        const std::string lines =
            json({{"id", 1}, {"method", "tools/list"}}).dump() + "\n" + json({{"id", 2}, {"method", "ping"}}).dump() +
            "\n" + json({{"id", 3}, {"method", "tools/call"}, {"params", {{"name", "list_accounts"}}}}).dump() + "\n";
        QCOMPARE(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        // The peer receiving the tool call proves that the bridge outlived its failed writes.
        QVERIFY(peer.waitForRequests(1));
        ::close(in[1]);
        // in[1] was just closed, giving the bridge end of input; waitpid blocks until it exits.
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // WIFEXITED is false when a signal such as SIGPIPE ended the bridge.
        QVERIFY2(WIFEXITED(status), "the bridge was killed by a signal");
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

TARNWICK_TEST(BridgeProtocolTest)
#include "BridgeProtocolTest.moc"
