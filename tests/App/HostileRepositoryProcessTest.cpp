#include "DataFolderFiles.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "Models/AppConfig.h"
#include "Models/CommitRecord.h"
#include "Models/DayActivity.h"
#include "Models/RepoSnapshot.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real `tarnwick` program, run twice over a folder of repositories whose own configuration
// would run programs, hang git or leak a token.
namespace {

using DataFolderFiles::contentOf;
using DataFolderFiles::readRecords;

} // namespace

class HostileRepositoryProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoRunsOverHostileRepositoriesRunNothingAndKeepTheStore()
    {
        GitFixture fx;
        QTemporaryDir xdg;
        const QString dataDir = xdg.path() + QStringLiteral("/Tarnwick");
        const auto dataFile = [&](const char* name) { return dataDir + QLatin1Char('/') + QLatin1String(name); };
        const QString marker = fx.path(QStringLiteral("ran"));

        HostileRepos::partialCloneMissingTree(fx, QStringLiteral("code/partial"), marker);
        HostileRepos::filterDriver(fx, QStringLiteral("code/filter"), marker);
        HostileRepos::submoduleWithItsOwnPrograms(fx, QStringLiteral("code/super"), marker); // and code/super-library
        HostileRepos::withFifo(fx, QStringLiteral("code/stuck"), QStringLiteral("HEAD"));
        const GitRepo secret = fx.init(QStringLiteral("code/secret"));
        secret.commit(QStringLiteral("A"));
        secret.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                    QStringLiteral("https://tess:ghp_inTheUrl@example.org/o/r.git")});
        const GitRepo utf16 = fx.init(QStringLiteral("code/utf16"));
        utf16.commitFile(QStringLiteral("a"), "a", QStringLiteral("Grüße"), QDateTime::currentDateTimeUtc());
        utf16.git({QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"), QStringLiteral("UTF-16")});
        constexpr std::size_t scanned = 6; // all but the stuck one

        QVERIFY(QDir().mkpath(dataDir));
        AppConfig config;
        config.scanFolders = {fx.path(QStringLiteral("code"))};
        ConfigService(dataFile("config.json")).save(config);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), fx.home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        environment.insert(QStringLiteral("GITHUB_TOKEN"), QStringLiteral("ghp_inTheEnvironment"));

        for (int run = 0; run < 2; ++run) {
            // Gone before each run, so its return says this run has scanned.
            QFile::remove(dataFile("day_activity.json"));
            QProcess tarnwick;
            tarnwick.setProcessEnvironment(environment);
            tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
            QVERIFY(tarnwick.waitForStarted());
            QVERIFY(QTest::qWaitFor(
                [&] { return readRecords<DayActivity>(dataFile("day_activity.json")).size() == scanned; }, 180000));
            tarnwick.terminate();
            QVERIFY(tarnwick.waitForFinished(60000));
            QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
            QCOMPARE(tarnwick.exitCode(), 0);
            QVERIFY2(!QFile::exists(marker), "a program named by a repository ran");
            const QStringList quarantined = QDir(dataDir).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
            QVERIFY2(quarantined.isEmpty(), qPrintable(quarantined.join(QLatin1Char(' '))));
        }

        for (const char* name : {"config.json", "repos.json"})
            QVERIFY2(!contentOf(dataFile(name)).contains("ghp_"), name);
        const std::vector<RepoSnapshot> snapshots = readRecords<RepoSnapshot>(dataFile("repos.json"));
        QCOMPARE(snapshots.size(), scanned);
        for (const RepoSnapshot& s : snapshots) {
            QVERIFY(!s.repoID.endsWith(QLatin1String("/stuck")));
            if (s.repoID == secret.path())
                QCOMPARE(s.remoteURL, std::optional(QStringLiteral("https://example.org/o/r.git")));
        }
        bool found = false;
        for (const CommitRecord& c : readRecords<CommitRecord>(dataFile("commits.json")))
            found = found || (c.repoID == utf16.path() && c.message == QStringLiteral("Grüße"));
        QVERIFY(found);
    }
};

TARNWICK_TEST(HostileRepositoryProcessTest)
#include "HostileRepositoryProcessTest.moc"
