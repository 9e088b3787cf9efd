/*
 * Table-driven tests pin down the pure text parsers that turn git's output into values: splitting
 * at the first separators, log lines into commit records, a two-number line into ahead and behind,
 * porcelain status lines into file counts, and ISO dates into UTC instants. Each *_data slot adds
 * named rows, and its paired slot fetches one row's columns and compares the parser's result with
 * them. Adding a case therefore means adding a row, not code. Expected dates come from the helpers
 * at and epoch, so every comparison is between exact instants.
 */
#include "Git/GitParsing.h"

#include "GitFixture.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QTest>

namespace {

// Parses an expected date for a row. The optional is dereferenced unchecked, so only valid ISO
// text with a zone may be passed here.
QDateTime at(const char* iso)
{
    return *IsoDate::parse(iso, true);
}

// The date a commit record is expected to carry when its date field cannot be read, as the
// unparsable-date and shifted-field rows show.
const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

} // namespace

class GitParsingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows show that the split stops after maxParts - 1 separators: "a|b|c|d" with 3 gives a,
    // b and then the rest, c|d. A trailing bar yields a final empty part. "||" with 6 gives only
    // three empty parts, because there are only two separators. A maxParts below two returns the
    // text whole, and empty text gives one empty part, not an empty list.
    void splitFirstKeepsLaterSeparatorsInLastPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxParts");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("four bars, three parts") << "a|b|c|d" << 3 << QStringList{"a", "b", "c|d"};
        QTest::newRow("trailing bar gives empty part") << "a|b|" << 3 << QStringList{"a", "b", ""};
        QTest::newRow("no separator") << "abc" << 3 << QStringList{"abc"};
        QTest::newRow("only separators") << "||" << 6 << QStringList{"", "", ""};
        QTest::newRow("max below two") << "a|b" << 1 << QStringList{"a|b"};
        QTest::newRow("empty text") << "" << 3 << QStringList{""};
    }
    void splitFirstKeepsLaterSeparatorsInLastPart()
    {
        QFETCH(QString, text);
        QFETCH(int, maxParts);
        QFETCH(QStringList, parts);
        QCOMPARE(GitParsing::splitFirst(text, u'|', maxParts), parts);
    }

    // Two line forms are read, with fields joined by bars or by NUL characters: sha, a second
    // field not checked here, author name, email, date, and a subject that takes everything after
    // the fifth separator. Lines with fewer than six fields, lines with an empty sha, and blank
    // lines yield no record.
    void commitLinesBecomeRecords_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("shas");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QList<QDateTime>>("dates");
        // A one-character string holding U+0000, the separator of the NUL form.
        const QString nul(QChar(u'\0'));
        QTest::newRow("empty output") << "" << QStringList{} << QStringList{} << QStringList{} << QList<QDateTime>{};
        // The date carries +02:00 and is expected back as the same instant in UTC: 12:34:56+02:00
        // is 10:34:56Z.
        QTest::newRow("bar form, subject keeps its bar")
            << "f00|f0|Ann|ann@x|2024-05-01T12:34:56+02:00|a|b\n"
            << QStringList{"f00"} << QStringList{"a|b"} << QStringList{"Ann"}
            << QList<QDateTime>{at("2024-05-01T10:34:56Z")};
        // The first line has only five fields and the second has an empty sha. Both are dropped,
        // as is the empty line, which leaves f1 alone.
        QTest::newRow("bar form, five fields and empty sha skipped")
            << "a|b|c|d|e\n|h|n|e|2024-05-01T10:34:56Z|s\n\nf1|f|n|e|2024-05-01T10:34:56Z|ok\n"
            << QStringList{"f1"} << QStringList{"ok"} << QStringList{"n"}
            << QList<QDateTime>{at("2024-05-01T10:34:56Z")};
        // A date that cannot be read still keeps the record, but dates it at the epoch.
        QTest::newRow("bar form, unparsable date gives epoch")
            << "f2|f|n|e|yesterday|s" << QStringList{"f2"} << QStringList{"s"} << QStringList{"n"}
            << QList<QDateTime>{epoch};
        // In the bar form, a bar inside the author name moves every later field one place. The
        // name becomes A and the email B, the date slot reads a@x and falls to the epoch, and the
        // real date joins the subject.
        QTest::newRow("bar form, bar in author name shifts the fields")
            << "f3|f|A|B|a@x|2024-05-01T10:34:56Z|s" << QStringList{"f3"} << QStringList{"2024-05-01T10:34:56Z|s"}
            << QStringList{"A"} << QList<QDateTime>{epoch};
        // With NUL separators a bar is ordinary text, so A|B stays one name and x|y stays the
        // subject. The two lines give two records in their order.
        QTest::newRow("nul form, bar in author name is harmless")
            << QString("f4" + nul + "f" + nul + "A|B" + nul + "a@x" + nul + "2024-05-01T10:34:56Z" + nul + "x|y\n" +
                       "f5" + nul + "f" + nul + "C" + nul + "c@x" + nul + "2024-05-01T09:00:00Z" + nul + "z\n")
            << QStringList{"f4", "f5"} << QStringList{"x|y", "z"} << QStringList{"A|B", "C"}
            << QList<QDateTime>{at("2024-05-01T10:34:56Z"), at("2024-05-01T09:00:00Z")};
        // git's subject of a message without a blank line is all of it: kept to the limit, marked.
        const qsizetype kept = CommitRecord::textLimit - 3;
        // Both the name and the subject are cut to a size followed by an ellipsis. The expected
        // lengths count the limit in UTF-8 bytes. The name keeps kept one-byte characters. Each é
        // takes two bytes, so five of them leave kept - 10 bytes of s. The three-byte ellipsis
        // then brings either text to textLimit.
        QTest::newRow("nul form, enormous name and subject cut")
            << QString("f6" + nul + "f" + nul + QString(100000, u'n') + nul + "e@x" + nul + "2024-05-01T10:34:56Z" +
                       nul + QString(5, u'\u00e9') + QString(300000, u's') + "\n")
            << QStringList{"f6"} << QStringList{QString(5, u'\u00e9') + QString(kept - 10, u's') + u'\u2026'}
            << QStringList{QString(kept, u'n') + u'\u2026'} << QList<QDateTime>{at("2024-05-01T10:34:56Z")};
    }
    // Besides the parsed fields, every record carries the repository id and branch passed in,
    // isLocalOnly false, and no insertion or deletion counts.
    void commitLinesBecomeRecords()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, shas);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, authors);
        QFETCH(QList<QDateTime>, dates);
        const auto records = GitParsing::commits(output, QStringLiteral("/r"), QStringLiteral("main"));
        QCOMPARE(records.size(), shas.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].sha, shas[i]);
            QCOMPARE(records[i].message, messages[i]);
            QCOMPARE(records[i].authorName, authors[i]);
            QCOMPARE(records[i].committedAt, dates[i]);
            QCOMPARE(records[i].repoID, QStringLiteral("/r"));
            QCOMPARE(records[i].branch, QStringLiteral("main"));
            QCOMPARE(records[i].isLocalOnly, false);
            QVERIFY(!records[i].insertions && !records[i].deletions);
        }
    }

    // The first number is read as behind and the second as ahead: "3\t5" gives ahead 5, behind 3.
    // Blanks and tabs separate the numbers, a single sign is accepted, and pieces past the second
    // are ignored. Fewer than two readable numbers, a doubled sign, a number beyond qint64, or a
    // line feed between the numbers gives zero for both.
    void countsReadLeftAsBehindRightAsAhead_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("behind");
        QTest::newRow("tab separated") << "3\t5\n" << qint64(5) << qint64(3);
        QTest::newRow("zeros with blanks around") << "  0 \t 0  \n" << qint64(0) << qint64(0);
        QTest::newRow("signs and extra pieces") << "+2 -1 9" << qint64(-1) << qint64(2);
        QTest::newRow("single number") << "7" << qint64(0) << qint64(0);
        QTest::newRow("non-numeric first piece") << "x\t5" << qint64(0) << qint64(0);
        QTest::newRow("empty") << "" << qint64(0) << qint64(0);
        QTest::newRow("double sign") << "+-1\t2" << qint64(0) << qint64(0);
        QTest::newRow("out of range") << "99999999999999999999\t1" << qint64(0) << qint64(0);
        QTest::newRow("line feed is not a separator") << "3\n5" << qint64(0) << qint64(0);
    }
    void countsReadLeftAsBehindRightAsAhead()
    {
        QFETCH(QString, output);
        QFETCH(qint64, ahead);
        QFETCH(qint64, behind);
        // The extra parentheses stop the comma inside the braces from splitting the macro's
        // arguments. The pair is compared as a whole.
        QCOMPARE(GitParsing::aheadBehind(output), (GitParsing::AheadBehind{ahead, behind}));
    }

    void porcelainLinesAreCounted_data()
    {
        QTest::addColumn<QString>("porcelain");
        QTest::addColumn<bool>("ignoreUntracked");
        // modified, staged, untracked, deleted, renamed
        QTest::addColumn<GitFileCounts>("counts");
        QTest::newRow("MM") << "MM a\n" << false << GitFileCounts{1, 1, 0, 0, 0};
        QTest::newRow("-M") << " M a\n" << false << GitFileCounts{1, 0, 0, 0, 0};
        QTest::newRow("-T") << " T a\n" << false << GitFileCounts{1, 0, 0, 0, 0};
        QTest::newRow("M-") << "M  a\n" << false << GitFileCounts{0, 1, 0, 0, 0};
        QTest::newRow("A-") << "A  a\n" << false << GitFileCounts{0, 1, 0, 0, 0};
        QTest::newRow("T-") << "T  a\n" << false << GitFileCounts{0, 1, 0, 0, 0};
        QTest::newRow("AM") << "AM a\n" << false << GitFileCounts{1, 1, 0, 0, 0};
        QTest::newRow("D-") << "D  a\n" << false << GitFileCounts{0, 1, 0, 1, 0};
        QTest::newRow("-D") << " D a\n" << false << GitFileCounts{0, 0, 0, 1, 0};
        QTest::newRow("R-") << "R  a -> b\n" << false << GitFileCounts{0, 1, 0, 0, 1};
        QTest::newRow("C-") << "C  a -> b\n" << false << GitFileCounts{0, 1, 0, 0, 1};
        QTest::newRow("RM") << "RM a -> b\n" << false << GitFileCounts{1, 1, 0, 0, 1};
        QTest::newRow("UU") << "UU a\n" << false << GitFileCounts{0, 1, 0, 0, 0};
        QTest::newRow("AA") << "AA a\n" << false << GitFileCounts{0, 1, 0, 0, 0};
        QTest::newRow("DD") << "DD a\n" << false << GitFileCounts{0, 1, 0, 1, 0};
        QTest::newRow("DU") << "DU a\n" << false << GitFileCounts{0, 1, 0, 1, 0};
        QTest::newRow("UD") << "UD a\n" << false << GitFileCounts{0, 1, 0, 1, 0};
        QTest::newRow("??") << "?? a\n" << false << GitFileCounts{0, 0, 1, 0, 0};
        QTest::newRow("?? ignoring untracked") << "?? a\n" << true << GitFileCounts{};
        QTest::newRow("!!") << "!! a\n" << false << GitFileCounts{};
        QTest::newRow("one character") << "M\n" << false << GitFileCounts{};
        // MM adds modified and staged, " D" adds deleted, and the rename adds staged and renamed,
        // giving 1, 2, 0, 1, 1. The blank line adds nothing.
        QTest::newRow("mixed lines") << "MM a\n D b\nR  c -> d\n\n" << false << GitFileCounts{1, 2, 0, 1, 1};
    }
    void porcelainLinesAreCounted()
    {
        QFETCH(QString, porcelain);
        QFETCH(bool, ignoreUntracked);
        QFETCH(GitFileCounts, counts);
        QCOMPARE(GitParsing::fileCounts(porcelain, ignoreUntracked), counts);
    }

    // Blanks around the text are trimmed, an offset or Z is required, fractions of a second are
    // kept, and the result is the UTC instant. Text that fails any of these, or names month 13,
    // gives no value.
    void isoDatesParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("offset") << " 2024-05-01T12:34:56+02:00\n" << at("2024-05-01T10:34:56Z");
        QTest::newRow("negative offset") << "2024-05-01T05:04:56-05:30" << at("2024-05-01T10:34:56Z");
        QTest::newRow("zulu") << "\t2024-05-01T10:34:56Z \n" << at("2024-05-01T10:34:56Z");
        QTest::newRow("fraction") << " 2024-05-01T10:34:56.123Z\n" << at("2024-05-01T10:34:56.123Z");
        QTest::newRow("word") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("no zone") << "2024-05-01T10:34:56" << QDateTime();
        QTest::newRow("bad offset") << "2024-05-01T10:34:56+2x:00" << QDateTime();
        QTest::newRow("bad month") << "2024-13-01T10:34:56Z" << QDateTime();
        // Dates our files cannot hold (past 9999 or before year 0 in UTC) count as no date.
        QTest::newRow("last writable second") << "9999-12-31T18:59:59-05:00" << at("9999-12-31T23:59:59Z");
        // 19:00:00-05:00 on the last day of 9999 is 00:00:00Z in year 10000, one second past the
        // accepted row above.
        QTest::newRow("past 9999 in UTC") << "9999-12-31T19:00:00-05:00" << QDateTime();
        QTest::newRow("first writable second") << "0000-01-01T01:00:00+01:00" << at("0000-01-01T00:00:00Z");
        // 00:59:59+01:00 on the first day of year 0 is 23:59:59Z of the day before, one second
        // before the accepted row above.
        QTest::newRow("before year 0 in UTC") << "0000-01-01T00:59:59+01:00" << QDateTime();
    }
    void isoDatesParse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const auto parsed = GitParsing::parseISODate(text);
        // An invalid QDateTime in a row stands for no result, so presence is compared first and
        // the value only when one exists.
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed)
            QCOMPARE(*parsed, date);
    }
};

TARNWICK_TEST(GitParsingTest)
#include "GitParsingTest.moc"
