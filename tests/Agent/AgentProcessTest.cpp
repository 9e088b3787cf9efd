#include "AgentSocketKit.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace AgentSocketKit;

namespace {

// A data folder with the agent switched on; the socket at the data folder's default place unless
// `socketPath` is given.
struct DataFolder {
    QTemporaryDir xdg{QDir::tempPath() + QStringLiteral("/tw-xdg-XXXXXX")};

    QString dataDir() const { return xdg.filePath(QStringLiteral("Tarnwick")); }

    void configure(const QString& socketPath = {}) const
    {
        AppConfig config = Served::agentConfig(AgentPermissionLevel::readOnly);
        config.agent.socketPath = socketPath;
        QDir().mkpath(dataDir());
        QFile::setPermissions(dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ConfigService(dataDir() + QStringLiteral("/config.json")).save(config);
    }

    std::unique_ptr<QProcess> start() const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        return process;
    }
};

// Whether the first reply line is a success.
bool answeredOk(const Exchange& reply)
{
    if (reply.lines.isEmpty())
        return false;
    const nlohmann::json json = nlohmann::json::parse(reply.lines.front().toStdString(), nullptr, false);
    return json.is_object() && json.value("ok", false);
}

} // namespace

class AgentProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headlessProgramServesTheSocketAndLeavesItAtTermination()
    {
        DataFolder data;
        data.configure();
        const QString socket = data.dataDir() + QStringLiteral("/tarnwick-agent.sock");
        std::unique_ptr<QProcess> first = data.start();
        QVERIFY(first->waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return connects(socket); }, 120000));
        QVERIFY(answeredOk(exchangeBlocking(socket, "{\"tool\":\"get_settings\"}\n", 1)));

        // Another instance with its own data folder but the same socket path finds it live and
        // leaves it to the first.
        DataFolder other;
        other.configure(socket);
        std::unique_ptr<QProcess> second = other.start();
        QVERIFY(second->waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(other.dataDir() + QStringLiteral("/repos.json")) ||
                                             QFileInfo::exists(other.dataDir() + QStringLiteral("/config.json")); }));
        // It has found the socket live and decided: it says so.
        QByteArray said;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         said += second->readAllStandardError();
                         return said.contains("another Tarnwick is already serving");
                     },
                     120000),
                 said.constData());
        QVERIFY(answeredOk(exchangeBlocking(socket, "{\"tool\":\"get_settings\"}\n", 1)));
        second->terminate();
        QVERIFY(second->waitForFinished(60000));
        // The second one's stop must not have removed the first one's socket.
        QVERIFY(connects(socket));

        first->terminate();
        QVERIFY(first->waitForFinished(60000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));
    }
};

TARNWICK_TEST(AgentProcessTest)
#include "AgentProcessTest.moc"
