/*
 * Wraps QProcess to run the built bridge as a child with its standard input and output piped.
 * Tests get blocking sends and line reads, each wait bounded by a 30-second deadline. The
 * constructor fixes the environment before start. readMessage parses what readLine returns, and
 * finishesCleanly closes standard input to end a session. runToEnd instead runs a one-shot child
 * whose input is closed at once.
 */
#include "BridgeProcess.h"

#include <QDeadlineTimer>

namespace {
// Bounds every blocking wait below, in milliseconds.
constexpr int kDeadlineMs = 30000;
}

QString BridgeProcess::program()
{
    // The bridge's path comes from a macro fixed at build time.
    return QStringLiteral(TARNWICK_MCP_BINARY);
}

BridgeProcess::BridgeProcess(const std::optional<QString>& socketPath)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a path the variable is removed, so a value inherited from the test's environment
    // cannot reach the bridge.
    if (socketPath)
        env.insert(QStringLiteral("TARNWICK_SOCKET_PATH"), *socketPath);
    else
        env.remove(QStringLiteral("TARNWICK_SOCKET_PATH"));
    process_.setProcessEnvironment(env);
    process_.setProgram(program());
    // Keeps standard error out of the output lines that tests parse.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

bool BridgeProcess::start(const QStringList& args)
{
    process_.setArguments(args);
    process_.start();
    return process_.waitForStarted(kDeadlineMs);
}

void BridgeProcess::send(const QByteArray& bytes)
{
    process_.write(bytes);
    process_.waitForBytesWritten(kDeadlineMs);
}

void BridgeProcess::sendLine(const nlohmann::json& message)
{
    send(QByteArray::fromStdString(message.dump() + '\n'));
}

QByteArray BridgeProcess::readLine()
{
    const QDeadlineTimer deadline(kDeadlineMs);
    // waitForReadyRead can return with only part of a line buffered, so the loop waits again with
    // the remaining time. All waits together stay within one deadline.
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {};
    }
    QByteArray line = process_.readLine();
    // canReadLine guarantees a trailing '\n', which chop(1) removes. A '\r' before it would stay.
    line.chop(1);
    return line;
}

nlohmann::json BridgeProcess::readMessage()
{
    const QByteArray line = readLine();
    // Parsing without exceptions turns an empty or broken line into a discarded value. Comparisons
    // then fail instead of throwing.
    return nlohmann::json::parse(line.toStdString(), nullptr, false);
}

bool BridgeProcess::nothingWrittenBeforeProbe()
{
    sendLine({{"jsonrpc", "2.0"}, {"id", "probe"}, {"method", "ping"}});
    const nlohmann::json reply = readMessage();
    // Any line written earlier would be read first and fail the id check.
    return reply.is_object() && reply.value("id", nlohmann::json()) == "probe";
}

bool BridgeProcess::finishesCleanly()
{
    // Closing standard input gives the bridge end of input, which is how a session ends normally.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kDeadlineMs))
        return false;
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QByteArray runToEnd(const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProgram(BridgeProcess::program());
    p.setArguments(args);
    p.start();
    p.closeWriteChannel();
    p.waitForFinished(kDeadlineMs);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}
