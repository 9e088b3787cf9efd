#pragma once

#include "Agent/AgentResult.h"
#include "Environment/AppEnvironment.h"
#include "Services/ConfigService.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

// A small client of the agent socket and an environment on a temporary data folder serving it.
// Clients run on a worker thread while the test thread keeps the event loop going: the server asks
// the main thread for the configuration of every request.
namespace AgentSocketKit {

// Connects, writes `bytes` (then, when asked, closes the writing half) and reads until `lines`
// lines came back, the server closed, or 30 s passed. Empty on a failed connect.
struct Exchange {
    bool connected = false;
    QList<QByteArray> lines;
    bool closedByServer = false;
};
Exchange exchangeBlocking(const QString& socketPath, const QByteArray& bytes, int lines, bool shutWrite = false);

// The same from the test thread, the event loop running meanwhile.
Exchange exchange(const QString& socketPath, const QByteArray& bytes, int lines, bool shutWrite = false);

// A raw connection (a descriptor to close), or -1.
int openConnection(const QString& socketPath);

// Whether a connection to the path is accepted.
bool connects(const QString& socketPath);

// One request line of `tool` with `args`, and its parsed reply (null when there was none).
nlohmann::json call(const QString& socketPath, const QString& tool,
                    const nlohmann::json& args = nlohmann::json::object());

// Holds every request at the door until the test opens it; counts what got through.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    std::atomic<int> handled{0};

    AgentResult pass(const QString& result = QStringLiteral("{}"))
    {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        ++handled;
        return AgentResult::success(result);
    }
    void release()
    {
        std::scoped_lock lock(mutex);
        open = true;
        changed.notify_all();
    }
    int waiting()
    {
        std::scoped_lock lock(mutex);
        return entered;
    }
};

// Whether the server has closed `fd`: end of file within 30 s (what it sent first is skipped).
bool closedByServer(int fd);

// Waits, with the event loop running, for a future of the test. One that does not finish in time
// fails the test and answers an empty value: blocking on it would also block the main thread the
// server asks for every request's configuration.
template <class T> T await(QFuture<T> future, int timeoutMs = 60000)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs)) {
        QTest::qFail("a client of the test did not finish in time", __FILE__, __LINE__);
        return T{};
    }
    return future.result();
}

// An environment whose configuration file holds `config` before bootstrap() reads it.
struct Served {
    QTemporaryDir data{QDir::tempPath() + QStringLiteral("/tw-agent-XXXXXX")};
    std::unique_ptr<AppEnvironment> env;

    QString socketPath() const { return data.filePath(QStringLiteral("run/agent.sock")); }
    QString storeDir() const { return data.filePath(QStringLiteral("store")); }
    QString configFile() const { return data.filePath(QStringLiteral("config.json")); }

    // Agent on at `level`, roots as given, the socket in the temporary folder.
    static AppConfig agentConfig(AgentPermissionLevel level, const QStringList& roots = {});

    bool start(AppConfig config, AppEnvironment::Dependencies dependencies = {});
    void shutdown();
    ~Served();

    // Sets a pending proposal approved through the environment; its token.
    std::optional<QString> approve(const QString& proposalID);
    std::optional<QString> approveLatest();
};

} // namespace AgentSocketKit
