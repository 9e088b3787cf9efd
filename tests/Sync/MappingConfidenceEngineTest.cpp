#include "Sync/MappingConfidenceEngine.h"

#include "TestRegistry.h"

#include <QTest>


namespace {

RemoteRepository widget(std::optional<QString> description = std::nullopt)
{
    RemoteRepository r;
    r.id = QStringLiteral("A1:acme/Widget");
    r.accountID = QStringLiteral("A1");
    r.owner = QStringLiteral("Acme");
    r.name = QStringLiteral("Widget");
    r.description = std::move(description);
    return r;
}

LocalProjectMatch match(const QString& path, std::optional<QString> origin = std::nullopt,
                        std::optional<QString> pkg = std::nullopt, std::optional<QString> title = std::nullopt,
                        QStringList shas = {})
{
    LocalProjectMatch m;
    m.path = path;
    m.remoteOwnerRepo = std::move(origin);
    m.pkgName = std::move(pkg);
    m.readmeTitle = std::move(title);
    m.recentShas = std::move(shas);
    return m;
}

const std::optional<QString> none;
const QStringList someCommits{QStringLiteral("0a1b2c3")};

} // namespace

class MappingConfidenceEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scoresOnTheEvidenceLadder_data()
    {
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<LocalProjectMatch>("local");
        QTest::addColumn<qint64>("confidence");
        QTest::addColumn<QString>("evidence");

        const std::optional<QString> about = QStringLiteral("A gadget toolkit for dashboards");
        QTest::newRow("origin matches exactly, any case")
            << none << match(QStringLiteral("/w/x"), QStringLiteral("acme/WIDGET")) << qint64(100)
            << "git remote origin matches Acme/Widget exactly";
        QTest::newRow("origin of another owner decides before a same-named folder")
            << none << match(QStringLiteral("/w/widget"), QStringLiteral("someone/widget"), none, none, someCommits)
            << qint64(80) << "origin repo name matches (Widget) but owner differs";
        QTest::newRow("unrelated origin falls through to the folder")
            << none << match(QStringLiteral("/w/Widget"), QStringLiteral("someone/other")) << qint64(80)
            << "repo name identical (Widget)";
        QTest::newRow("origin of slashes only falls through")
            << none << match(QStringLiteral("/w/nothing"), QStringLiteral("//")) << qint64(0) << "";
        QTest::newRow("folder identical with commits")
            << none << match(QStringLiteral("/w/WIDGET"), none, none, none, someCommits) << qint64(90)
            << "repo name identical (Widget) with local commit history";
        QTest::newRow("folder identical, README title names it")
            << none << match(QStringLiteral("/w/widget"), none, none, QStringLiteral("The Widget project"))
            << qint64(80) << "repo name identical and README title aligns with remote";
        QTest::newRow("folder identical, nothing else")
            << none << match(QStringLiteral("/w/widget/")) << qint64(80) << "repo name identical (Widget)";
        QTest::newRow("package name identical, folder differs")
            << none << match(QStringLiteral("/w/checkout"), none, QStringLiteral("Widget")) << qint64(80)
            << "repo name identical (Widget)";
        QTest::newRow("folder and package both resemble")
            << none << match(QStringLiteral("/w/widget-app"), none, QStringLiteral("widget_app")) << qint64(70)
            << "folder and package name both resemble Widget";
        QTest::newRow("package unlike the name: folder alone")
            << none << match(QStringLiteral("/w/widget-app"), none, QStringLiteral("zzz")) << qint64(40)
            << "folder name loosely resembles Widget";
        QTest::newRow("folder resembles, no package")
            << none << match(QStringLiteral("/w/widget-app")) << qint64(40) << "folder name loosely resembles Widget";
        QTest::newRow("folder resembles, README title names it")
            << none << match(QStringLiteral("/w/widget-app"), none, none, QStringLiteral("widget tools")) << qint64(60)
            << "README/description metadata resemble Widget";
        QTest::newRow("README shares a 3-letter token with the description")
            << about << match(QStringLiteral("/w/zz"), none, none, QStringLiteral("Made FOR fun, v2")) << qint64(60)
            << "README/description metadata resemble Widget";
        QTest::newRow("README shares only short tokens")
            << std::optional<QString>(QStringLiteral("a ui of my own"))
            << match(QStringLiteral("/w/zz"), none, none, QStringLiteral("A UI by me")) << qint64(0) << "";
        QTest::newRow("no description: the title must name the repository")
            << none << match(QStringLiteral("/w/zz"), none, none, QStringLiteral("gadget toolkit")) << qint64(0) << "";
        QTest::newRow("empty title") << about << match(QStringLiteral("/w/zz"), none, none, QString()) << qint64(0)
                                     << "";
        QTest::newRow("punctuation-only folder resembles nothing")
            << none << match(QStringLiteral("/w/-._-")) << qint64(0) << "";
        QTest::newRow("unrelated folder") << none << match(QStringLiteral("/w/other")) << qint64(0) << "";
    }
    void scoresOnTheEvidenceLadder()
    {
        QFETCH(std::optional<QString>, description);
        QFETCH(LocalProjectMatch, local);
        QFETCH(qint64, confidence);
        QFETCH(QString, evidence);
        const MappingScore s = MappingConfidenceEngine::score(widget(description), local);
        QCOMPARE(s.confidence, confidence);
        QCOMPARE(s.evidence, evidence.isEmpty() ? QStringList() : QStringList{evidence});
    }

    void keepsTheBestScorePerFolderSortedByConfidenceThenPath()
    {
        const QList<MappingCandidate> result = MappingConfidenceEngine::candidates(
            widget(), {
                          match(QStringLiteral("/w/widget-app")),                                // 40
                          match(QStringLiteral("/w/b/widget")),                                  // 80
                          match(QStringLiteral("/w/unrelated")),                                 // 0, dropped
                          match(QStringLiteral("/w/widget-app"), none, none, none, someCommits), // 40 again, first kept
                          match(QStringLiteral("/w/a/widget")),                                  // 80
                          match(QStringLiteral("/w/Z/widget")),                                  // 80
                          match(QStringLiteral("/w/widget-app"), QStringLiteral("acme/widget")), // 100 replaces
                          match(QStringLiteral("/w/b/widget"), none, none, none, someCommits),   // 90 replaces
                      });
        QStringList seen;
        for (const MappingCandidate& c : result) {
            QCOMPARE(c.remoteRepoID, QStringLiteral("A1:acme/Widget"));
            QCOMPARE(c.evidence.size(), 1);
            seen.append(QStringLiteral("%1 %2").arg(c.confidence).arg(c.localPath));
        }
        // Upper-case Z sorts before lower-case a: code points, not a dictionary.
        QCOMPARE(seen, (QStringList{QStringLiteral("100 /w/widget-app"), QStringLiteral("90 /w/b/widget"),
                                    QStringLiteral("80 /w/Z/widget"), QStringLiteral("80 /w/a/widget")}));
    }

    void equalScoresForOneFolderKeepTheFirstEvidence()
    {
        const QList<MappingCandidate> result = MappingConfidenceEngine::candidates(
            widget(), {match(QStringLiteral("/w/widget")),
                       match(QStringLiteral("/w/widget"), none, none, QStringLiteral("The widget"))});
        QCOMPARE(result.size(), 1);
        QCOMPARE(result[0].evidence, QStringList{QStringLiteral("repo name identical (Widget)")});
    }

    void noMatchesGiveNoCandidates()
    {
        QVERIFY(MappingConfidenceEngine::candidates(widget(), {}).isEmpty());
        QVERIFY(MappingConfidenceEngine::candidates(widget(), {match(QStringLiteral("/w/other"))}).isEmpty());
    }

    // Lower-casing and the letter test are Unicode's, and a name matches whether its accents are
    // composed or written as combining marks (file systems hand out either).
    void accentedNamesMatchInEitherForm_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<qint64>("confidence");
        QTest::newRow("decomposed, identical") << QStringLiteral("/w/cafe\u0301") << qint64(80);
        QTest::newRow("decomposed, resembles") << QStringLiteral("/w/cafe\u0301-api") << qint64(40);
        QTest::newRow("composed, upper case, resembles") << QStringLiteral("/w/API_CAF\u00c9") << qint64(40);
        QTest::newRow("without the accent") << QStringLiteral("/w/cafe-api") << qint64(0);
    }
    void accentedNamesMatchInEitherForm()
    {
        QFETCH(QString, folder);
        QFETCH(qint64, confidence);
        RemoteRepository r = widget();
        r.name = QStringLiteral("Caf\u00e9");
        QCOMPARE(MappingConfidenceEngine::score(r, match(folder)).confidence, confidence);
    }
};

TARNWICK_TEST(MappingConfidenceEngineTest)
#include "MappingConfidenceEngineTest.moc"
