/*
 * Checks the exact text AISummaryService::dailyPrompt builds from repository entries, notes and a
 * flag that shows or hides file counts.
 */
#include "AI/AIPrompt.h"
#include "TestRegistry.h"

#include <QTest>

namespace {

// The fixed head of every expected prompt. It is the whole prompt when there are no repositories
// and the notes are blank.
const QString kIntro = QStringLiteral("Summarize my coding day from the following git activity.\n"
                                      "Be concise; group related work; surface what's left to push/finish.\n");

// Takes arguments as name, status, files, commits but fills the aggregate as name, commits, files,
// status.
AIPromptEntry entry(const QString& name, const QString& status, qint64 files, const QStringList& commits)
{
    return AIPromptEntry{name, commits, files, status};
}

} // namespace


class DailyPromptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rendersTheDay_data()
    {
        QTest::addColumn<std::vector<AIPromptEntry>>("repos");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<QString>("expected");

        const std::vector<AIPromptEntry> two{
            entry(QStringLiteral("api"), QStringLiteral("needsPush"), 3,
                  {QStringLiteral("Fix login"), QStringLiteral("Add tests")}),
            entry(QStringLiteral("web"), QStringLiteral("synced"), 0, {}),
        };
        // Each repository adds a blank line, then "## name — status, N files changed", then one "-
        // " line per commit, or "- (no commits)" when it has none.
        QTest::newRow("two repositories") << two << QString() << true
                                          << kIntro + QStringLiteral("\n"
                                                                     "## api \u2014 needsPush, 3 files changed\n"
                                                                     "- Fix login\n"
                                                                     "- Add tests\n"
                                                                     "\n"
                                                                     "## web \u2014 synced, 0 files changed\n"
                                                                     "- (no commits)\n");
        QTest::newRow("nothing at all") << std::vector<AIPromptEntry>{} << QString() << true << kIntro;
        // With counts false, the ", N files changed" part is dropped, so the 5 never appears.
        QTest::newRow("counts off") << std::vector<AIPromptEntry>{entry(QStringLiteral("api"),
                                                                        QStringLiteral("needsCommit"), 5, {})}
                                    << QString() << false
                                    << kIntro + QStringLiteral("\n## api \u2014 needsCommit\n- (no commits)\n");
        // An empty status still leaves ", " after the dash, and a count of 1 still reads "files".
        QTest::newRow("empty status, one file")
            << std::vector<AIPromptEntry>{entry(QStringLiteral("cli"), QString(), 1, {QStringLiteral("Init")})}
            << QString() << true << kIntro + QStringLiteral("\n## cli \u2014 , 1 files changed\n- Init\n");
        // A commit message with several lines is copied as is. Its later lines get no "- " and no
        // indent.
        QTest::newRow("multi-line message")
            << std::vector<AIPromptEntry>{entry(QStringLiteral("api"), QStringLiteral("synced"), 0,
                                                {QStringLiteral("Subject\n\nBody line")})}
            << QString() << false << kIntro + QStringLiteral("\n## api \u2014 synced\n- Subject\n\nBody line\n");
        // Notes that are only whitespace add nothing.
        QTest::newRow("blank notes") << std::vector<AIPromptEntry>{} << QStringLiteral(" \n\t\n ") << true << kIntro;
        // Notes are trimmed at both ends and follow a blank line and "## Notes". Unlike repository
        // blocks, they end with no newline.
        QTest::newRow("notes trimmed")
            << std::vector<AIPromptEntry>{entry(QStringLiteral("api"), QStringLiteral("synced"), 0, {})}
            << QStringLiteral("\n  Ship it.\nThen rest.  \n") << false
            << kIntro + QStringLiteral("\n## api \u2014 synced\n- (no commits)\n\n## Notes\nShip it.\nThen rest.");
    }

    void rendersTheDay()
    {
        QFETCH(std::vector<AIPromptEntry>, repos);
        QFETCH(QString, notes);
        QFETCH(bool, counts);
        QFETCH(QString, expected);
        QCOMPARE(AISummaryService::dailyPrompt(repos, notes, counts), expected);
    }
};

TARNWICK_TEST(DailyPromptTest)
#include "DailyPromptTest.moc"
