#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <nlohmann/json.hpp>
#include <optional>

// QCOMPARE for JSON values, showing both when they differ.
#define COMPARE_JSON(actual, expected)                                                                                 \
    do {                                                                                                               \
        const nlohmann::json actual_ = (actual);                                                                       \
        const nlohmann::json expected_ = (expected);                                                                   \
        QVERIFY2(actual_ == expected_,                                                                                 \
                 ("\n   actual: " + actual_.dump() + "\n expected: " + expected_.dump()).c_str());                     \
    } while (false)

// The built `tarnwick-mcp`, run as a child the way an MCP client runs it.
class BridgeProcess {
public:
    // `socketPath` goes into TARNWICK_SOCKET_PATH; without one the variable is removed. The rest of
    // the environment is the test's own.
    explicit BridgeProcess(const std::optional<QString>& socketPath);

    bool start(const QStringList& args = {});
    void send(const QByteArray& bytes);
    // One JSON-RPC message, followed by a newline.
    void sendLine(const nlohmann::json& message);
    // The next line the bridge wrote, without its newline; empty when none came before a generous deadline.
    QByteArray readLine();
    nlohmann::json readMessage();
    // A ping with the id "probe" and its reply: proves that nothing was written before it.
    bool nothingWrittenBeforeProbe();
    // Closes standard input and waits for the program to end; true when it exited with status 0.
    bool finishesCleanly();
    QByteArray remainingOutput() { return process_.readAllStandardOutput(); }
    QProcess& process() { return process_; }

    static QString program();

private:
    QProcess process_;
};

// Runs the bridge with `args` and no input; its whole standard output.
QByteArray runToEnd(const QStringList& args, int* exitCode = nullptr);
