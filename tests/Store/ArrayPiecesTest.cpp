#include "Services/ArrayPieces.h"

#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <string>

using namespace StoreFixtures;

namespace {

std::vector<CommitRecord> commits(int count)
{
    std::vector<CommitRecord> out;
    const QDateTime t = at("2026-03-01T08:00:00Z");
    for (int i = 0; i < count; ++i)
        out.push_back(commit(QStringLiteral("/src/r%1").arg(i % 3), QStringLiteral("sha%1").arg(i), t.addSecs(i),
                             QStringLiteral("Change %1").arg(i)));
    return out;
}

std::string textOf(const std::vector<CommitRecord>& records)
{
    JsonWriter w(JsonWriter::Style::Pretty);
    w.recordArray(records);
    return w.take();
}

// What one reader thread saw: the hashes of the records handed to it.
struct ShaDigest {
    QStringList shas;
    void add(const std::vector<CommitRecord>& records)
    {
        for (const CommitRecord& c : records)
            shas << c.sha + QLatin1Char('/') + c.message;
    }
};

// Reads `text` through readSegments(), handing out at most `readBytes` per read; a read error
// after `failAfter` reads. With `digests`, what each reader saw.
std::optional<std::vector<std::vector<CommitRecord>>>
readInSegments(const std::string& text, std::size_t segmentBytes, std::size_t pieceBytes,
               std::size_t readBytes = std::size_t(-1), int failAfter = -1, std::vector<ShaDigest>* digests = nullptr)
{
    std::vector<char> buffer(ArrayPieces::segmentsBytes(segmentBytes));
    std::size_t at = 0;
    int reads = 0;
    return ArrayPieces::readSegments<CommitRecord, ShaDigest>(
        buffer.data(), segmentBytes, pieceBytes,
        [&](char* to, std::size_t count) -> std::optional<std::size_t> {
            if (reads++ == failAfter)
                return std::nullopt;
            const std::size_t n = std::min({count, text.size() - at, readBytes});
            std::memcpy(to, text.data() + at, n);
            at += n;
            return n;
        },
        digests);
}

QStringList shasOf(const std::vector<std::vector<CommitRecord>>& pieces)
{
    QStringList out;
    for (const auto& piece : pieces)
        for (const CommitRecord& c : piece)
            out << c.sha + QLatin1Char('/') + c.message;
    return out;
}

QStringList shasOf(const std::vector<CommitRecord>& records)
{
    return shasOf(std::vector<std::vector<CommitRecord>>{records});
}

} // namespace

// Large store files are read a segment at a time, in pieces, on several threads; whatever the
// split, the records must be exactly those of the whole text, and a text the split does not fit
// must come back as nothing, for the caller to read whole.
class ArrayPiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void piecesReadLikeTheWholeText_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("segmentBytes");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("readBytes");
        QTest::newRow("one record") << 1 << 4096 << 64 << 100000;
        QTest::newRow("a piece per record") << 40 << 2000 << 1 << 100000;
        QTest::newRow("several pieces per segment, short reads") << 200 << 4000 << 500 << 333;
        QTest::newRow("one byte at a time") << 12 << 1500 << 200 << 1;
        QTest::newRow("pieces larger than the text") << 20 << 1000000 << 1000000 << 100000;
    }

    void piecesReadLikeTheWholeText()
    {
        QFETCH(int, records);
        QFETCH(int, segmentBytes);
        QFETCH(int, pieceBytes);
        QFETCH(int, readBytes);
        const std::string text = textOf(commits(records));
        std::vector<ShaDigest> digests;
        const auto pieces = readInSegments(text, std::size_t(segmentBytes), std::size_t(pieceBytes),
                                           std::size_t(readBytes), -1, &digests);
        QVERIFY(pieces);
        const auto whole = Json::decodeArray<CommitRecord>(text);
        QVERIFY(whole);
        QCOMPARE(shasOf(*pieces), shasOf(whole.value()));
        // Every record went to exactly one reader's digest.
        QStringList seen;
        for (const ShaDigest& d : digests)
            seen += d.shas;
        QStringList expected = shasOf(whole.value());
        seen.sort();
        expected.sort();
        QCOMPARE(seen, expected);
    }

    // The caller then reads the whole file as one document.
    void whatTheSegmentsCannotReadComesBackAsNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("segmentBytes");
        QTest::addColumn<int>("failAfter");

        const std::string records = textOf(commits(30));
        std::string badRecord = records;
        badRecord.replace(badRecord.rfind("\"isLocalOnly\": false"), 20, "\"isLocalOnly\": 0    ");
        QTest::newRow("a bad record in a later piece") << QByteArray::fromStdString(badRecord) << 2000 << -1;
        QTest::newRow("an element larger than a segment") << QByteArray::fromStdString(records) << 200 << -1;
        QTest::newRow("a read error") << QByteArray::fromStdString(records) << 2000 << 3;
        JsonWriter compact(JsonWriter::Style::Compact);
        compact.recordArray(commits(30));
        QTest::newRow("no element boundary in a segment") << QByteArray::fromStdString(compact.take()) << 2000 << -1;

        // Our boundary text inside a nested value of a hand-written file: a split lands inside an
        // element and its pieces fail, though the text is valid.
        std::string nested = textOf(commits(30));
        const std::size_t second = nested.find("\n  {\n", nested.find("\n  },"));
        nested.insert(second + 4, "\n    \"extra\": [\n  {\"a\": 1\n  },\n  {\"b\": 2}\n    ],");
        QVERIFY(Json::decodeArray<CommitRecord>(nested));
        QTest::newRow("a boundary inside an element") << QByteArray::fromStdString(nested) << 4000 << -1;
    }

    void whatTheSegmentsCannotReadComesBackAsNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, segmentBytes);
        QFETCH(int, failAfter);
        QVERIFY(!readInSegments(text.toStdString(), std::size_t(segmentBytes), 1, 700, failAfter));
    }

    void aTextWithoutOurLayoutIsOnePiece()
    {
        JsonWriter w(JsonWriter::Style::Compact);
        w.recordArray(commits(50));
        std::string text = w.take();
        const std::string before = text;
        ArrayPieces::Split split(text.data(), text.size(), 1);
        QCOMPARE(split.count(), std::size_t(1));
        QCOMPARE(text, before);
    }

    // One pool per reading: equal texts come back as one shared copy, and still equal.
    void repeatedTextsShareOneCopy()
    {
        const std::string text = textOf(commits(6));
        const simdjson::padded_string padded(text);
        simdjson::ondemand::parser parser;
        JsonTextPool texts;
        const auto records = Json::readArray<CommitRecord>(parser, simdjson::padded_string_view(padded), &texts);
        QVERIFY(records);
        const auto& r = records.value();
        QCOMPARE(r[0].repoID, QStringLiteral("/src/r0"));
        QCOMPARE(r[3].repoID, r[0].repoID);
        QCOMPARE(r[3].repoID.constData(), r[0].repoID.constData());
        QCOMPARE(r[5].authorName.constData(), r[0].authorName.constData());
        QVERIFY(r[1].repoID != r[0].repoID);
        QVERIFY(r[1].message.constData() != r[0].message.constData());
    }

    // Past its first table, through texts that differ only inside a word, every text is still kept
    // once and read back as itself.
    void aPoolOfManyTextsKeepsEachOnce()
    {
        JsonTextPool pool;
        std::vector<QString> first;
        for (int i = 0; i < 3000; ++i)
            first.push_back(
                pool.text(QStringLiteral("/home/dev/src/%1/project").arg(i, 8, 10, QLatin1Char('0')).toStdString()));
        for (int i = 2999; i >= 0; --i) {
            const QString again =
                pool.text(QStringLiteral("/home/dev/src/%1/project").arg(i, 8, 10, QLatin1Char('0')).toStdString());
            QCOMPARE(again, QStringLiteral("/home/dev/src/%1/project").arg(i, 8, 10, QLatin1Char('0')));
            QCOMPARE(again.constData(), first[std::size_t(i)].constData());
        }
        QVERIFY(pool.text("").isEmpty());
        QCOMPARE(pool.text("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("\u00e9t\u00e9"));
    }
};

TARNWICK_TEST(ArrayPiecesTest)
#include "ArrayPiecesTest.moc"
