/*
 * Tracks one repository with three commits and starts the agent through Served with a fixed clock.
 * It then takes the folder away, leaving nothing, a file or a symlink to a file in its place.
 * rescan_now, get_repository_status, get_daily_summary and repos.json must all report the same
 * reason and the same kept figures. Afterwards the folder is put back and must read cleanly again.
 * The rows share one fixture, and m_round gives each row its own folder names.
 */
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

using namespace AgentSocketKit;

namespace {

// The snapshots "repos.json" holds; none when it does not read.
std::vector<RepoSnapshot> snapshotsOnDisk(const QString& storeDir)
{
    // A missing or undecodable file gives an empty list, so the callers' size checks fail.
    QFile file(storeDir + QStringLiteral("/repos.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Result<std::vector<RepoSnapshot>> records =
        Json::decodeArray<RepoSnapshot>(std::string_view(bytes.constData(), bytes.size()));
    // The rvalue value() moves the decoded vector out and does not copy it.
    return records.ok() ? std::move(records).value() : std::vector<RepoSnapshot>{};
}

} // namespace

// A tracked folder that can no longer be read, whether it was deleted or something that is not a
// folder took its place, is one answer across the tools: the rescan names it under notRead with
// the reason, its status keeps the figures the last scan read (today's commits among them), as
// the day's summary counts them, and "repos.json" holds those figures with the reason.
class UnreadFolderTest : public QObject {
    Q_OBJECT

    GitFixture m_git;
    // Incremented at the start of each row, giving tracked1, aside1 and note1.txt in the first
    // row, and new names in every later row.
    int m_round = 0;

private Q_SLOTS:
    void anUnreadableFolderKeepsItsFiguresInEveryAnswer_data()
    {
        QTest::addColumn<QString>("replacement"); // what takes the folder's place
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("moved away") << QString() << QStringLiteral("Folder missing: ");
        QTest::newRow("a file in its place") << QStringLiteral("file") << QStringLiteral("Not a folder: ");
        QTest::newRow("a link to a file in its place") << QStringLiteral("link") << QStringLiteral("Not a folder: ");
    }

    void anUnreadableFolderKeepsItsFiguresInEveryAnswer()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, reasonStart);
        const GitRepo repo = m_git.init(QStringLiteral("tracked%1").arg(++m_round));
        const QDateTime day = GitRepo::defaultDate();
        // The commits fall at day plus 60, 120 and 180 seconds, and the clock reads day plus 7200
        // seconds. The test expects all three to count as today's.
        for (int i = 1; i <= 3; ++i)
            repo.commitFile(QStringLiteral("f%1.txt").arg(i), "x\n", QStringLiteral("Commit %1").arg(i),
                            day.addSecs(60 * i));
        const QString id = QFileInfo(repo.path()).canonicalFilePath();
        RepoConfig tracked;
        tracked.id = id;
        tracked.name = QFileInfo(id).fileName();
        tracked.localPath = id;
        tracked.addedAt = day;
        // The configuration lists the repository directly, so it is tracked from the first scan.
        AppConfig config = Served::agentConfig(AgentPermissionLevel::readOnly, {m_git.root()});
        config.repositories = {tracked};
        AppEnvironment::Dependencies dependencies;
        dependencies.clock = [day] { return day.addSecs(2 * 3600); };
        Served served;
        QVERIFY(served.start(config, std::move(dependencies)));
        // Read right after start returns: the first scan has to have written all three commits
        // with no error.
        const std::vector<RepoSnapshot> read = snapshotsOnDisk(served.storeDir());
        QCOMPARE(read.size(), std::size_t(1));
        QVERIFY2(!read.front().error, qPrintable(read.front().error.value_or(QString())));
        QCOMPARE(read.front().commitsToday, 3);

        const QString aside = m_git.path(QStringLiteral("aside%1").arg(m_round));
        // The repository is moved aside, not deleted, so that the same folder can come back at the
        // end.
        QVERIFY(QDir().rename(id, aside));
        if (replacement == QLatin1String("file")) {
            // The file row puts a plain file at id, which the program should report as Not a
            // folder.
            QFile file(id);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a repository\n");
        } else if (replacement == QLatin1String("link")) {
            const QString target = m_git.path(QStringLiteral("note%1.txt").arg(m_round));
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The link row makes id a symlink to an empty file, which should also be Not a folder
            // and not be followed as a repository.
            QVERIFY(QFile::link(target, id));
        }

        const nlohmann::json rescan = call(served.socketPath(), QStringLiteral("rescan_now"));
        QVERIFY2(rescan.value("ok", false), rescan.dump().c_str());
        const nlohmann::json& notRead = rescan["result"]["notRead"];
        QVERIFY2(notRead.is_array() && notRead.size() == 1, rescan.dump().c_str());
        QCOMPARE(QString::fromStdString(notRead[0].value("repoID", "")), id);
        const QString reason = QString::fromStdString(notRead[0].value("reason", ""));
        // The reason has to start with the prefix, then the id, then a space, for example "Folder
        // missing: /…/tracked1 ".
        QVERIFY2(reason.startsWith(reasonStart + id + QLatin1Char(' ')), qPrintable(reason));
        QCOMPARE(QString::fromStdString(notRead[0].value("kept", "")),
                 QStringLiteral("its figures are those of the last scan that read it"));

        const nlohmann::json status =
            call(served.socketPath(), QStringLiteral("get_repository_status"), {{"repoId", id.toStdString()}});
        QVERIFY2(status.value("ok", false), status.dump().c_str());
        const nlohmann::json& snapshot = status["result"]["snapshot"];
        QCOMPARE(snapshot.value("commitsToday", -1), 3);
        // The status snapshot carries the rescan's exact reason as its error.
        QCOMPARE(QString::fromStdString(snapshot.value("error", "")), reason);

        const nlohmann::json summary = call(served.socketPath(), QStringLiteral("get_daily_summary"));
        QVERIFY2(summary.value("ok", false), summary.dump().c_str());
        // The daily summary still counts the unreadable repository: one line, with all three
        // commits.
        QCOMPARE(summary["result"].value("totalCommits", -1), 3);
        const nlohmann::json& lines = summary["result"]["lines"];
        QVERIFY2(lines.is_array() && lines.size() == 1, summary.dump().c_str());
        QCOMPARE(lines[0].value("commitsToday", -1), 3);

        const std::vector<RepoSnapshot> kept = snapshotsOnDisk(served.storeDir());
        QCOMPARE(kept.size(), std::size_t(1));
        QCOMPARE(kept.front().error, std::optional<QString>(reason));
        QCOMPARE(kept.front().commitsToday, 3);
        QCOMPARE(kept.front().lastCommitSha, read.front().lastCommitSha);
        // Nothing of a working tree that is gone waits to be committed.
        QCOMPARE(kept.front().files, GitFileCounts());

        // Once the folder is back, it is read again and named no more.
        QVERIFY(replacement.isEmpty() || QFile::remove(id));
        QVERIFY(QDir().rename(aside, id));
        const nlohmann::json again = call(served.socketPath(), QStringLiteral("rescan_now"));
        QVERIFY2(again.value("ok", false) && !again["result"].contains("notRead"), again.dump().c_str());
        const std::vector<RepoSnapshot> back = snapshotsOnDisk(served.storeDir());
        QCOMPARE(back.size(), std::size_t(1));
        QVERIFY2(!back.front().error, qPrintable(back.front().error.value_or(QString())));
        QCOMPARE(back.front().commitsToday, 3);
    }
};

TARNWICK_TEST(UnreadFolderTest)
#include "UnreadFolderTest.moc"
