#include "Report/ReportExport.h"

#include "ReportSamples.h"
#include "Services/AtomicFile.h"
#include "TestFiles.h"
#include "TestRegistry.h"
#include "Util/TarnwickError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace ReportSamples;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The description of the error a save throws, or nothing when it succeeds.
template <class Save> std::optional<QString> failureOf(Save save)
{
    try {
        save();
    } catch (const TarnwickError& error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

TodaySummary oneLineSummary(const QString& name, const QString& branch)
{
    TodaySummary s = emptyDay().summary;
    s.lines = {line("/r", "", "", 1, counts(2, 3, 4, 5, 6), 7, 8, {RepoStatus::needsPush}, 9)};
    s.lines[0].name = name;
    s.lines[0].branch = branch;
    return s;
}

} // namespace

class ReportExportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSaveCreatesFoldersAndWritesExpectedFiles()
    {
        QTemporaryDir tmp;
        // Neither the reports folder nor the one above it exists yet.
        const QString base = tmp.filePath(QStringLiteral("Documents/OrvelTarnwick/Reports"));

        const QString json = ReportExport::saveDailyJSON(fullDay(), base);
        const QString csv = ReportExport::saveDailyCSV(fullDay().summary, base);

        QCOMPARE(json, base + QStringLiteral("/daily-2026-03-14.json"));
        QCOMPARE(csv, base + QStringLiteral("/daily-2026-03-14.csv"));
        QCOMPARE(readAll(json), readAll(fixturePath(QStringLiteral("daily-2026-03-14.json"))));
        QCOMPARE(readAll(csv), readAll(fixturePath(QStringLiteral("daily-2026-03-14.csv"))));
        // Atomic writes leave no temporary files behind.
        QCOMPARE(entries(base),
                 (QStringList{QStringLiteral("daily-2026-03-14.csv"), QStringLiteral("daily-2026-03-14.json")}));
    }

    void savingADayAgainReplacesOnlyThatDay()
    {
        QTemporaryDir tmp;
        const QString otherDay = tmp.filePath(QStringLiteral("daily-2026-03-13.json"));
        QVERIFY(TestFiles::writeFile(otherDay, "{\"kept\": true}"));
        ReportExport::saveDailyJSON(fullDay(), tmp.path());
        ReportExport::saveDailyCSV(fullDay().summary, tmp.path());

        const QString json = ReportExport::saveDailyJSON(emptyDay(), tmp.path());
        const QString csv = ReportExport::saveDailyCSV(emptyDay().summary, tmp.path());

        QVERIFY(!readAll(json).contains("tarnwick"));
        QCOMPARE(
            readAll(csv),
            QByteArray("repo,branch,commitsToday,modified,staged,untracked,ahead,behind,estimatedSeconds,statuses\n"));
        QCOMPARE(readAll(otherDay), QByteArray("{\"kept\": true}"));
        QCOMPARE(entries(tmp.path()).size(), 3);
    }

    void jsonCarriesJournalKeysOnlyWithAJournal_data()
    {
        QTest::addColumn<bool>("hasJournal");
        QTest::addColumn<bool>("keysPresent");
        QTest::newRow("no journal") << false << false;
        QTest::newRow("journal with empty texts") << true << true;
    }
    void jsonCarriesJournalKeysOnlyWithAJournal()
    {
        QFETCH(bool, hasJournal);
        QFETCH(bool, keysPresent);
        QTemporaryDir tmp;
        DailyReport report = emptyDay();
        if (hasJournal)
            report.journal = DailyJournal{};
        const auto doc = nlohmann::json::parse(readAll(ReportExport::saveDailyJSON(report, tmp.path())).toStdString());
        for (const char* key : {"journalBlockers", "journalNotes", "journalTomorrow"}) {
            QCOMPARE(doc.contains(key), keysPresent);
            if (keysPresent)
                QVERIFY(doc.at(key) == "");
        }
        QVERIFY(doc.at("lines") == nlohmann::json::array());
        QVERIFY(doc.at("pending") == nlohmann::json::array());
    }

    void csvQuotesOnlyFieldsThatNeedIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QByteArray>("row");
        const QByteArray rest = ",1,2,3,4,7,8,9,needsPush\n";
        QTest::newRow("plain") << "tarnwick"
                               << "main"
                               << "tarnwick,main" + rest;
        QTest::newRow("comma") << "a,b"
                               << "main"
                               << "\"a,b\",main" + rest;
        QTest::newRow("double quote") << "a\"b"
                                      << "main"
                                      << "\"a\"\"b\",main" + rest;
        QTest::newRow("line feed") << "two\nlines"
                                   << "main"
                                   << "\"two\nlines\",main" + rest;
        QTest::newRow("empty branch") << "r"
                                      << ""
                                      << "r," + rest;
        QTest::newRow("unicode kept as UTF-8") << "Café ☕"
                                               << "feat/ü"
                                               << "Café ☕,feat/ü" + rest;
        // Written as the user named it; only the three characters above trigger quoting.
        QTest::newRow("leading equals sign") << "=1+1"
                                             << "main"
                                             << "=1+1,main" + rest;
    }
    void csvQuotesOnlyFieldsThatNeedIt()
    {
        QFETCH(QString, name);
        QFETCH(QString, branch);
        QFETCH(QByteArray, row);
        QTemporaryDir tmp;
        const QByteArray text = readAll(ReportExport::saveDailyCSV(oneLineSummary(name, branch), tmp.path()));
        QCOMPARE(text.mid(text.indexOf('\n') + 1), row);
    }

    void csvStatusesAreJoinedByBars()
    {
        QTemporaryDir tmp;
        TodaySummary s = oneLineSummary(QStringLiteral("r"), QStringLiteral("main"));
        s.lines[0].statuses = {RepoStatus::needsCommit, RepoStatus::needsPush, RepoStatus::activeToday};
        const QByteArray text = readAll(ReportExport::saveDailyCSV(s, tmp.path()));
        QVERIFY(text.endsWith(",9,needsCommit|needsPush|activeToday\n"));
    }

    void badDayKeysAreRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("dateKey");
        QTest::newRow("parent path") << "../x";
        QTest::newRow("month 13") << "2026-13-01";
        QTest::newRow("unpadded") << "2026-1-1";
        QTest::newRow("empty") << "";
        QTest::newRow("30 February") << "2026-02-30";
        QTest::newRow("absolute path") << "/etc/passwd";
        QTest::newRow("ten characters with slashes") << "2026/03/14";
        QTest::newRow("slash in a day-key shape") << "2026-03/14";
        QTest::newRow("leap day of a common year") << "2026-02-29";
        QTest::newRow("non-ASCII digits") << "２０２６-03-14";
        QTest::newRow("trailing line feed") << "2026-03-1\n";
        QTest::newRow("year zero") << "0000-01-01";
        QTest::newRow("span label") << "2026-03-09 → 2026-03-15";
    }
    void badDayKeysAreRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, dateKey);
        QTemporaryDir tmp;
        const QString base = tmp.filePath(QStringLiteral("Reports"));
        DailyReport report = fullDay();
        report.dateKey = dateKey;
        report.summary.dateKey = dateKey;

        const auto jsonError = failureOf([&] { ReportExport::saveDailyJSON(report, base); });
        const auto csvError = failureOf([&] { ReportExport::saveDailyCSV(report.summary, base); });

        QVERIFY(jsonError && csvError);
        QVERIFY2(jsonError->contains(QStringLiteral("yyyy-MM-dd")), qPrintable(*jsonError));
        QCOMPARE(*csvError, *jsonError);
        QVERIFY(!ReportExport::isDayKey(dateKey));
        QCOMPARE(entries(tmp.path()), QStringList{}); // not even the folder was made
    }

    void realDaysAreAccepted_data()
    {
        QTest::addColumn<QString>("dateKey");
        QTest::newRow("leap day") << "2024-02-29";
        QTest::newRow("new year's eve") << "2025-12-31";
        QTest::newRow("first day of the calendar") << "0001-01-01";
    }
    void realDaysAreAccepted()
    {
        QFETCH(QString, dateKey);
        QTemporaryDir tmp;
        TodaySummary s = emptyDay().summary;
        s.dateKey = dateKey;
        QCOMPARE(ReportExport::saveDailyCSV(s, tmp.path()), tmp.filePath(QStringLiteral("daily-") + dateKey + ".csv"));
    }

    void fileInPlaceOfTheFolderFailsBothSaves()
    {
        QTemporaryDir tmp;
        const QString base = tmp.filePath(QStringLiteral("Reports"));
        QVERIFY(TestFiles::writeFile(base, "not a folder"));

        QVERIFY(failureOf([&] { ReportExport::saveDailyJSON(fullDay(), base); }));
        QVERIFY(failureOf([&] { ReportExport::saveDailyCSV(fullDay().summary, base); }));
        QCOMPARE(readAll(base), QByteArray("not a folder"));
        QCOMPARE(entries(tmp.path()), QStringList{QStringLiteral("Reports")});
    }

    // Something the save cannot replace stands where the file goes: the save fails and leaves it, and
    // no temporary file, behind.
    void failedWriteLeavesNoPartialFile()
    {
        QTemporaryDir tmp;
        const QString blocker = tmp.filePath(QStringLiteral("daily-2026-03-14.json"));
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));

        const auto error = failureOf([&] { ReportExport::saveDailyJSON(fullDay(), tmp.path()); });

        QVERIFY(error);
        QVERIFY2(error->contains(blocker), qPrintable(*error));
        QCOMPARE(entries(tmp.path()), QStringList{QStringLiteral("daily-2026-03-14.json")});
        QCOMPARE(entries(blocker), QStringList{QStringLiteral("inside")});
    }

    // What a report save cut short leaves in the reports folder goes at the next start, and nothing
    // a user keeps there, even with a name close to ours.
    void sweepRemovesOnlyOurReportTemporaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("daily markdown") << ".tarnwick-daily-2026-03-14.md.Ab3dE9.tmp" << true;
        QTest::newRow("daily json") << ".tarnwick-daily-2026-03-14.json.123456.tmp" << true;
        QTest::newRow("daily csv") << ".tarnwick-daily-2026-03-14.csv.zzzzzz.tmp" << true;
        QTest::newRow("weekly markdown") << ".tarnwick-weekly-2026-03-14.md.Ab3dE9.tmp" << true;
        QTest::newRow("the report itself") << "daily-2026-03-14.md" << false;
        QTest::newRow("user notes") << ".tarnwick-notes.md.Ab3dE9.tmp" << false;
        QTest::newRow("not a real day") << ".tarnwick-daily-2026-02-30.md.Ab3dE9.tmp" << false;
        QTest::newRow("another suffix") << ".tarnwick-daily-2026-03-14.txt.Ab3dE9.tmp" << false;
        QTest::newRow("five random") << ".tarnwick-daily-2026-03-14.md.Ab3dE.tmp" << false;
        QTest::newRow("suffix and more") << ".tarnwick-daily-2026-03-14.md.Ab3dE9.tmp.bak" << false;
        QTest::newRow("no prefix dot") << "tarnwick-daily-2026-03-14.md.Ab3dE9.tmp" << false;
        QTest::newRow("user copy") << "daily-2026-03-14.md.Ab3dE9.tmp" << false;
    }

    void sweepRemovesOnlyOurReportTemporaries()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QTemporaryDir tmp;
        QFile file(tmp.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();

        QCOMPARE(ReportExport::removeLeftovers(tmp.path()), ours ? 1 : 0);
        QCOMPARE(entries(tmp.path()), ours ? QStringList() : QStringList{name});
    }

    // The temporary a real save makes, left as a kill leaves it, is one the sweep takes.
    void interruptedSaveLeavesWhatTheSweepRemoves()
    {
        QTemporaryDir tmp;
        ReportExport::saveDailyCSV(fullDay().summary, tmp.path());
        const QStringList before = entries(tmp.path());
        AtomicFile::Stream save(tmp.filePath(QStringLiteral("daily-2026-03-15.json")));
        QVERIFY(save.open());
        QVERIFY(save.write("{", 1));
        QCOMPARE(entries(tmp.path()).size(), before.size() + 1);

        QCOMPARE(ReportExport::removeLeftovers(tmp.path()), 1);
        QCOMPARE(entries(tmp.path()), before);
    }

    void defaultFolderIsUnderDocumentsAndNotCreatedByAsking()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString reports = QDir(documents).filePath(QStringLiteral("OrvelTarnwick/Reports"));
        const bool existedBefore = QFileInfo::exists(reports);
        QCOMPARE(ReportExport::defaultBaseDir(), reports);
        QCOMPARE(QFileInfo::exists(reports), existedBefore);
    }
};

TARNWICK_TEST(ReportExportTest)
#include "ReportExportTest.moc"
