/*
 * Runs the bridge against a real MCPSocketServer started in this process with a handler that
 * counts its calls, and also alone with nothing listening. This checks two length bounds. A
 * request over the server's maxLineBytes is refused by the server as invalid_params before the
 * handler runs. A standard-input line over the bridge's own bound gets a JSON-RPC -32600 with id
 * null. After each refusal the next request is still served.
 */
#include "Agent/MCPSocketServer.h"
#include "BridgeProcess.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using nlohmann::json;

// Requests too long for the application or for the bridge itself, through the real socket server.
class BridgeLineBoundsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp{QDir::tempPath() + QStringLiteral("/tw-bridge-XXXXXX")};

    // Sends one tools/call and takes the next output line as its answer.
    static json callTool(BridgeProcess& bridge, int id, const json& params)
    {
        bridge.sendLine({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}});
        return bridge.readMessage();
    }

    // The error object inside a failed tool result; null when the result is no error.
    static json toolError(const json& message)
    {
        const json& result = message.value("result", json());
        // null unless the result is an object with isError set to true.
        if (!result.is_object() || !result.value("isError", false))
            return nullptr;
        // The error lives in the content text as JSON. If that text does not parse, the lookup
        // yields null instead of throwing.
        return json::parse(result["content"][0].value("text", ""), nullptr, false).value("error", json());
    }

private Q_SLOTS:
    void aRequestTooLongForTheApplicationGetsItsAnswer()
    {
        // Counts handler runs. It must stay 0 for the refused line and reach 1 once the next call
        // arrives.
        std::atomic<int> handled{0};
        const QString socket = tmp.filePath(QStringLiteral("agent.sock"));
        MCPSocketServer server(
            [&](const QString&, std::string_view) {
                ++handled;
                return AgentResult::success(QStringLiteral("{\"fine\":true}"));
            },
            socket);
        server.start();
        QVERIFY(server.running());

        BridgeProcess bridge(socket);
        QVERIFY(bridge.start());
        // The padding alone is maxLineBytes + 512 KiB (512 << 10 = 524288 bytes), so the request
        // line is surely over the server's limit.
        const json arguments = {{"scope", std::string(MCPSocketServer::maxLineBytes + (512 << 10), 'x')}};
        const json refused =
            toolError(callTool(bridge, 1, {{"name", "propose_cleanup_plan"}, {"arguments", arguments}}));
        COMPARE_JSON(refused, json({{"code", "invalid_params"}, {"message", "request line too long"}}));
        QCOMPARE(handled.load(), 0);

        // The next request is carried as usual.
        const json fine = callTool(bridge, 2, {{"name", "list_accounts"}});
        COMPARE_JSON(fine["result"]["isError"], false);
        QCOMPARE(handled.load(), 1);
        QVERIFY(bridge.finishesCleanly());
    }

    void aLineTooLongForTheBridgeIsRefusedAndServingGoesOn()
    {
        BridgeProcess bridge(tmp.filePath(QStringLiteral("nobody.sock")));
        QVERIFY(bridge.start());
        // With kMaxLineForTest = (4 << 20) + 1024 = 4195328 padding bytes, the line passes the
        // bridge's own bound by more than 1 KiB. The socket has no listener, because the bridge
        // must refuse the line before anything else.
        const QByteArray line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"" +
                                QByteArray(kMaxLineForTest, 'x') + "\"}}\n";
        bridge.send(line);
        // The id is null in the refusal, even though the line contains id 1.
        COMPARE_JSON(bridge.readMessage(), json({{"jsonrpc", "2.0"},
                                                 {"id", nullptr},
                                                 {"error", {{"code", -32600}, {"message", "request line too long"}}}}));
        QVERIFY(bridge.nothingWrittenBeforeProbe());
        QVERIFY(bridge.finishesCleanly());
    }

private:
    // Past the bridge's own bound of 4 MiB.
    static constexpr int kMaxLineForTest = (4 << 20) + 1024;
};

TARNWICK_TEST(BridgeLineBoundsTest)
#include "BridgeLineBoundsTest.moc"
