#include "Agent/AgentGit.h"
#include "Agent/AgentGitBoundary.h"
#include "Git/GitBoundary.h"
#include "Git/GitCommand.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace ToolHarness;

namespace {

// A TCP port on 127.0.0.1 that counts the connections made to it, answering none.
class CountingPort {
public:
    CountingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ++m_accepted;
                    ::close(connection);
                }
            }
        });
    }
    ~CountingPort()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace

// A git that only reads (the read tools, the folder tools, the scanner) starts no program but
// git's own and opens no connection, whatever the configuration says by the time git reads it:
// the checks read it before, and a rename can change it in between.
class ReadGitBoundaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aProgramNamedAfterTheCheckStartsNothing_data()
    {
        QTest::addColumn<QString>("runner");
        QTest::addColumn<QString>("setting");
        QTest::newRow("read tool, clean filter") << arg("read tool") << arg("clean");
        QTest::newRow("read tool, filter process") << arg("read tool") << arg("process");
        QTest::newRow("scanner, clean filter") << arg("scanner") << arg("clean");
        QTest::newRow("scanner, filter process") << arg("scanner") << arg("process");
    }

    void aProgramNamedAfterTheCheckStartsNothing()
    {
        QFETCH(QString, runner);
        QFETCH(QString, setting);
        if (Landlock::abi() == 0)
            QSKIP("the kernel offers no Landlock: the checks, which read the configuration first, stand alone");
        GitFixture fx;
        const QString root = fx.mkdir(arg("root"));
        const QString marker = fx.path(arg("MARKER"));
        // Plain git runs the driver of this repository's configuration (the builder checks it).
        const GitRepo repo = HostileRepos::filterDriver(fx, arg("root/repo"), marker, setting, arg("late"));
        QFile::remove(marker);
        const QString config = repo.filePath(arg(".git/config"));
        const auto readConfig = [&] {
            QFile file(config);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray hostile = readConfig();
        repo.git({arg("config"), arg("--remove-section"), arg("filter.late")});
        const QByteArray benign = readConfig();
        QVERIFY(hostile.contains("late") && !benign.contains("late"));
        const auto writeConfig = [&](const QByteArray& text) {
            // A rename, as a swap loop would do it: git reads one whole file or the other.
            QFile next(config + arg(".next"));
            QVERIFY(next.open(QIODevice::WriteOnly | QIODevice::Truncate));
            next.write(text);
            next.close();
            QVERIFY(::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(config).constData()) ==
                    0);
        };

        // The check reads the benign configuration; the hostile one is in place when git reads it.
        const auto runAfterCheck = [&](bool swap) {
            if (runner == QLatin1String("read tool")) {
                const AgentGit::Preparation checked =
                    AgentGit::prepare(repo.path(), {root}, AgentGit::Reach::local, 15);
                if (checked.verdict != AgentGit::Verdict::ready)
                    return ShellResult{QString(), arg("not ready"), -1};
                if (swap)
                    writeConfig(hostile);
                return AgentGit::run(checked.prepared, {arg("status"), arg("--porcelain")}, 15);
            }
            const GitCommand::StatusGuard guard = GitCommand::statusGuard(repo.path());
            if (!guard.complete)
                return ShellResult{QString(), arg("no guard"), -1};
            if (swap)
                writeConfig(hostile);
            return GitCommand::run(repo.path(), guard.options, {arg("status"), arg("--porcelain")}, 15);
        };
        // The clean twin: the same call with no swap answers.
        const ShellResult twin = runAfterCheck(false);
        QVERIFY2(twin.exitCode == 0 && twin.stderrText.isEmpty(), qPrintable(twin.stderrText));
        const ShellResult swapped = runAfterCheck(true);
        QVERIFY2(!QFile::exists(marker), "git ran the program named after the check");
        // The kernel refused to start it.
        QVERIFY2(swapped.stderrText.contains(arg("Permission denied")), qPrintable(swapped.stderrText));
    }

    void aGitThatOnlyReadsOpensNoConnection_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::newRow("read tools' rules") << arg("read tool");
        QTest::newRow("scanner's rules") << arg("scanner");
    }

    void aGitThatOnlyReadsOpensNoConnection()
    {
        QFETCH(QString, rules);
        if (Landlock::abi() < 4)
            QSKIP("the kernel has no Landlock network rules");
        CountingPort port;
        QVERIFY(port.port() > 0);
        const QStringList args{arg("-c"), arg("protocol.allow=always"), arg("ls-remote"),
                               arg("git://127.0.0.1:%1/repo.git").arg(port.port())};
        // Plain git connects.
        const ShellResult plain = Shell::run(GitCommand::executable, args, std::nullopt, std::nullopt, 30);
        QTRY_VERIFY2_WITH_TIMEOUT(port.accepted() == 1, qPrintable(plain.stderrText), 20000);

        std::unique_ptr<Landlock::Ruleset> readTool;
        std::shared_ptr<const Landlock::Ruleset> scanner;
        const Landlock::Ruleset* held = nullptr;
        if (rules == QLatin1String("read tool")) {
            QString problem;
            readTool = AgentGit::readOnlyBoundaryFor({}, problem);
            held = readTool.get();
        } else {
            scanner = GitBoundary::scannerRules();
            held = scanner.get();
        }
        QVERIFY(held);
        QVERIFY(held->closesNetwork());
        ShellEnvironment confined;
        confined.landlockRuleset = held->fd();
        const ShellResult result =
            Shell::run(GitCommand::executable, args, confined, QStringLiteral("/"), std::nullopt, 30);
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.stderrText.contains(arg("Permission denied")), qPrintable(result.stderrText));
        QCOMPARE(port.accepted(), 1);
    }
};

TARNWICK_TEST(ReadGitBoundaryTest)

#include "ReadGitBoundaryTest.moc"
