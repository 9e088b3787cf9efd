#include "UI/Reports/ReportsModel.h"

#include "EventQueue.h"
#include "TestRegistry.h"
#include "UI/Components/DesktopServices.h"
#include "UiHarness.h"
#include "Util/DateHelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RevealingDesktop : public DesktopServices {
public:
    QStringList revealed;
    void revealFolder(const QString& path) override { revealed << path; }
};

const QString head = QStringLiteral("## Quick activity overview\n\n"
                                    "| Period | Projects | With remote | Local only | Commits | Branches | Not on remote "
                                    "| Time |\n"
                                    "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");

} // namespace

class ReportsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pendingLines_data()
    {
        QTest::addColumn<int>("commit");
        QTest::addColumn<int>("push");
        QTest::addColumn<int>("behind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << 0 << 0 << 0 << QStringList();
        QTest::newRow("commit and push") << 1 << 2 << 0 << QStringList{"Commit 1 dirty repo", "Push 2 repos"};
        QTest::newRow("all three") << 3 << 1 << 4
                                   << QStringList{"Commit 3 dirty repos", "Push 1 repo", "Pull 4 repos behind remote"};
    }

    void pendingLines()
    {
        QFETCH(int, commit);
        QFETCH(int, push);
        QFETCH(int, behind);
        QFETCH(QStringList, expected);
        TodaySummary s;
        s.needsCommitCount = commit;
        s.needsPushCount = push;
        s.behindCount = behind;
        QCOMPARE(ReportsViewModel::pending(s), expected);
    }

    void overviewTimeColumn_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("time");
        QTest::newRow("zero") << qint64(0) << "0m";
        QTest::newRow("59 s") << qint64(59) << "0m";
        QTest::newRow("3599 s") << qint64(3599) << "59m";
        QTest::newRow("one hour") << qint64(3600) << "1h 0m";
        QTest::newRow("5400 s") << qint64(5400) << "1h 30m";
        QTest::newRow("7260 s") << qint64(7260) << "2h 1m";
    }

    void overviewTimeColumn()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, time);
        ActivityInsights i;
        i.label = QStringLiteral("Today");
        i.projectsWorked = 2;
        i.withRemote = 1;
        i.localOnly = 1;
        i.commits = 12345;
        i.branchesActive = 3;
        i.unpushedCommits = 4;
        i.estimatedSeconds = seconds;
        QCOMPARE(ReportsViewModel::insightsMarkdown({i}),
                 head + QStringLiteral("| Today | 2 | 1 | 1 | 12345 | 3 | 4 | ") + time + QStringLiteral(" |\n\n"));
        QCOMPARE(ReportsViewModel::insightsMarkdown({}), head + QLatin1Char('\n'));
    }

    // A generated report over the fixture store, saved in its three forms, whole, into a
    // temporary reports folder; the file manager is asked to show the last one.
    void generateAndSaveTheThreeFormats()
    {
        UiHarness::Env e;
        e.held.release();
        QVERIFY(EnvHarness::scan(e.env()));
        QTemporaryDir reports;
        const QString dir = reports.filePath(QStringLiteral("Documents/OrvelTarnwick/Reports"));
        ReportsViewModel vm(dir);
        vm.saveMarkdown(); // nothing to save yet: silent
        QVERIFY(!vm.savedPath() && !vm.error());

        bool generatingDuring = false;
        QVERIFY(UiHarness::waitDone([&](auto d) {
            vm.generate(e.env(), d);
            generatingDuring = vm.isGenerating();
        }));
        QVERIFY(generatingDuring && !vm.isGenerating());
        QVERIFY(vm.report() && vm.summary());
        const QString day = DateHelpers::dateKey(e.env().now());
        QCOMPARE(vm.report()->dateKey, day);
        QVERIFY2(vm.markdown().startsWith(head + QStringLiteral("| Today | 1 |")), qPrintable(vm.markdown()));
        QVERIFY(vm.markdown().contains(QStringLiteral("\n| Last 30 days | ")));
        QVERIFY(vm.markdown().contains(QStringLiteral("\n| All time | ")));
        QVERIFY(vm.markdown().contains(QStringLiteral(" |\n\n\n# ")));
        QVERIFY2(vm.markdown().contains(QStringLiteral("First")), "the day's commit is listed");

        vm.saveMarkdown();
        const QString md = dir + QStringLiteral("/daily-") + day + QStringLiteral(".md");
        QCOMPARE(vm.savedPath(), std::optional(md));
        QCOMPARE(QString::fromUtf8(fileBytes(md)), vm.markdown());
        vm.saveJSON();
        const QString json = dir + QStringLiteral("/daily-") + day + QStringLiteral(".json");
        QCOMPARE(vm.savedPath(), std::optional(json));
        QVERIFY(fileBytes(json).contains("\"dateKey\": \"" + day.toUtf8() + "\""));
        vm.saveCSV();
        const QString csv = dir + QStringLiteral("/daily-") + day + QStringLiteral(".csv");
        QCOMPARE(vm.savedPath(), std::optional(csv));
        QVERIFY(fileBytes(csv).startsWith("repo,branch,commitsToday,"));
        QVERIFY(fileBytes(csv).contains("\nalpha,main,1,"));
        // Whole files only: no temporary file left beside them.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"daily-" + day + ".csv", "daily-" + day + ".json", "daily-" + day + ".md"}));

        RevealingDesktop desktop;
        DesktopServices::setCurrent(&desktop);
        vm.revealInFileManager();
        DesktopServices::setCurrent(nullptr);
        QCOMPARE(desktop.revealed, QStringList{csv});

        // A new generation forgets the saved file at once.
        vm.generate(e.env());
        QVERIFY(!vm.savedPath());
        QVERIFY(QTest::qWaitFor([&] { return !vm.isGenerating(); }, 30000));
    }

    // A folder that cannot be made: the reason shows, nothing else changes; the next good save
    // clears it.
    void failedSaveReportsAndKeepsTheState()
    {
        UiHarness::Env e;
        QTemporaryDir reports;
        const QString blocked = reports.filePath(QStringLiteral("Reports"));
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ReportsViewModel vm(blocked);
        QVERIFY(UiHarness::waitDone([&](auto d) { vm.generate(e.env(), d); }));
        const QString markdown = vm.markdown();
        for (auto save : {&ReportsViewModel::saveMarkdown, &ReportsViewModel::saveJSON, &ReportsViewModel::saveCSV}) {
            (vm.*save)();
            QVERIFY(vm.error() && vm.error()->contains(blocked));
            QVERIFY(!vm.savedPath());
            QCOMPARE(vm.markdown(), markdown);
        }
        QVERIFY(QFile::remove(blocked));
        vm.saveMarkdown();
        QVERIFY(!vm.error());
        QVERIFY(vm.savedPath());
    }

    void modelGoneDuringGeneration()
    {
        UiHarness::Env e;
        auto* vm = new ReportsViewModel(e.h.data.filePath(QStringLiteral("r")));
        vm->generate(e.env());
        delete vm;
        // The replies still arrive; nothing is left to receive them.
        bool settled = false;
        e.env().todaySummary([&settled](TodaySummary) { settled = true; });
        QVERIFY(QTest::qWaitFor([&] { return settled; }, 30000));
        QVERIFY(EventQueue::settle());
    }
};

TARNWICK_TEST(ReportsModelTest)
#include "ReportsModelTest.moc"
