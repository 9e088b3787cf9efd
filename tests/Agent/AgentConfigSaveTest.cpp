#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "Services/ConfigService.h"
#include "Services/Store.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace AgentSocketKit;

namespace {

// The proposal id a confirmation_required answer names.
QString proposalNamedIn(const nlohmann::json& reply)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\(proposal ([0-9A-F-]{36})\\)")).match(errorMessage(reply));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Puts a folder, with something in it, where `path` is: no file can be renamed over it.
bool occupy(const QString& path)
{
    return (!QFile::exists(path) || QFile::remove(path)) && QDir().mkpath(path + QStringLiteral("/occupied"));
}

} // namespace

// A reply never calls work done that went into the settings and could not be saved with them.
class AgentConfigSaveTest : public QObject {
    Q_OBJECT

    GitFixture m_git;
    int m_round = 0;

private Q_SLOTS:
    void unsavedSettingsAreSaidInTheReply_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("storeBlocked"); // journals.json cannot be written either
        QTest::addColumn<QString>("notKept");   // what the reply says is not kept
        QTest::newRow("rescan that enrols") << "rescan_now" << false << "the tracking of ";
        QTest::newRow("rescan that enrols, store files failing too") << "rescan_now" << true << "the tracking of ";
        QTest::newRow("applied setting") << "set_daily_review_time" << false << "the change";
    }

    void unsavedSettingsAreSaidInTheReply()
    {
        QFETCH(QString, tool);
        QFETCH(bool, storeBlocked);
        QFETCH(QString, notKept);
        const QString code = QStringLiteral("code%1").arg(++m_round);
        AppConfig config = Served::agentConfig(AgentPermissionLevel::applySettings);
        config.scanFolders = {m_git.path(code)};
        config.autoTrackNewRepos = true;
        QVERIFY(QDir().mkpath(m_git.path(code)));
        Served served;
        QVERIFY(served.start(config));
        // Found by the next scan, after the settings can no longer be saved.
        GitRepo fresh = m_git.init(code + QStringLiteral("/enrolme"));
        fresh.commitFile(QStringLiteral("f.txt"), "f\n", QStringLiteral("First"), GitRepo::defaultDate());
        const QString repoPath = fresh.path();

        QVERIFY(occupy(served.configFile()));
        if (storeBlocked)
            QVERIFY(occupy(served.storeDir() + QStringLiteral("/journals.json")));

        nlohmann::json args = nlohmann::json::object();
        if (tool == QLatin1String("set_daily_review_time")) {
            args = {{"time", "18:30"}};
            const std::optional<QString> token = served.approve(proposalNamedIn(call(served.socketPath(), tool, args)));
            QVERIFY(token);
            args["confirmationToken"] = token->toStdString();
        }
        const nlohmann::json reply = call(served.socketPath(), tool, args);
        QVERIFY2(!reply.contains("result"), reply.dump().c_str());
        const QString message = errorMessage(reply);
        QVERIFY2(message.contains(QStringLiteral("writing ") + served.configFile() + QStringLiteral(" failed (")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral(", so ") + notKept), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("is not kept: it is gone when Tarnwick restarts")), qPrintable(message));
        if (tool == QLatin1String("rescan_now")) {
            QVERIFY2(message.contains(QFileInfo(repoPath).canonicalFilePath()), qPrintable(message));
            // The live configuration took the repository; only the file did not.
            QVERIFY(std::any_of(served.env->config().repositories.cbegin(), served.env->config().repositories.cend(),
                                [&](const RepoConfig& r) { return r.localPath.endsWith(QStringLiteral("/enrolme")); }));
        }
        QCOMPARE(message.contains(QStringLiteral("journals.json")), storeBlocked);
        const std::vector<AuditLogEntry> audit = served.env->store().auditEntries(1);
        QCOMPARE(audit.front().status, QStringLiteral("error"));
        // An apply keeps what the agent was told as the reason of its failure.
        const std::optional<QString> said = audit.front().reason ? audit.front().reason : audit.front().detail;
        QVERIFY(said && said->contains(served.configFile()));

    }
};

TARNWICK_TEST(AgentConfigSaveTest)
#include "AgentConfigSaveTest.moc"
