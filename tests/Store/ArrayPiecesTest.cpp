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

// A text with simdjson's padding behind it, as the store's read buffer holds it.
struct Buffer {
    explicit Buffer(const std::string& text)
        : bytes(text)
        , length(text.size())
    {
        bytes.append(simdjson::SIMDJSON_PADDING, '\0');
    }
    simdjson::padded_string_view view() const
    {
        return simdjson::padded_string_view(bytes.data(), length, bytes.size());
    }
    std::string bytes;
    std::size_t length;
};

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

// Large store files are read in pieces on several threads; whatever the split, the records must
// be exactly those of the whole text, and a text the split does not fit must read whole.
class ArrayPiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void piecesReadLikeTheWholeText_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pieceBytes");
        QTest::newRow("one record") << 1 << 64;
        QTest::newRow("a piece per record") << 40 << 1;
        QTest::newRow("a few records per piece") << 200 << 2000;
        QTest::newRow("piece larger than the text") << 20 << 1000000;
    }

    void piecesReadLikeTheWholeText()
    {
        QFETCH(int, records);
        QFETCH(int, pieceBytes);
        const std::string text = textOf(commits(records));
        Buffer buffer(text);
        ArrayPieces::Split split(buffer.bytes.data(), buffer.length, std::size_t(pieceBytes));
        QVERIFY(split.count() >= 1 && split.count() <= std::size_t(records));
        if (pieceBytes == 1)
            QCOMPARE(split.count(), std::size_t(records));
        const auto pieces = ArrayPieces::readRecords<CommitRecord>(split);
        QVERIFY(pieces);
        QCOMPARE(pieces->size(), split.count());

        const auto whole = Json::decodeArray<CommitRecord>(text);
        QVERIFY(whole);
        QCOMPARE(shasOf(*pieces), shasOf(whole.value()));

        split.undo();
        QCOMPARE(buffer.bytes.substr(0, buffer.length), text);
    }

    // Our boundary text inside a nested value of a hand-written file: the split lands inside an
    // element, its pieces fail, and the caller reads the whole text, which is valid.
    void aBoundaryInsideAnElementFailsThePiecesNotTheText()
    {
        std::string text = textOf(commits(3));
        const std::size_t second = text.find("\n  {\n", text.find("\n  },"));
        QVERIFY(second != std::string::npos);
        text.insert(second + 4, "\n    \"extra\": [\n  {\"a\": 1\n  },\n  {\"b\": 2}\n    ],");
        QVERIFY(Json::decodeArray<CommitRecord>(text));

        Buffer buffer(text);
        ArrayPieces::Split split(buffer.bytes.data(), buffer.length, 1);
        QVERIFY(split.count() > 3);
        QVERIFY(!ArrayPieces::readRecords<CommitRecord>(split));
        split.undo();
        QCOMPARE(split.count(), std::size_t(1));
        const auto whole = Json::decodeArray<CommitRecord>(buffer.view());
        QVERIFY(whole);
        QCOMPARE(shasOf(whole.value()), shasOf(commits(3)));
    }

    void aTextWithoutOurLayoutIsOnePiece()
    {
        JsonWriter w(JsonWriter::Style::Compact);
        w.recordArray(commits(50));
        std::string text = w.take();
        Buffer buffer(text);
        ArrayPieces::Split split(buffer.bytes.data(), buffer.length, 1);
        QCOMPARE(split.count(), std::size_t(1));
        QCOMPARE(buffer.bytes.substr(0, buffer.length), text);
    }

    void aBadRecordInAnyPieceFailsTheRead()
    {
        std::string text = textOf(commits(30));
        const std::size_t at = text.rfind("\"isLocalOnly\": false");
        QVERIFY(at != std::string::npos);
        text.replace(at, 20, "\"isLocalOnly\": 0    ");
        Buffer buffer(text);
        ArrayPieces::Split split(buffer.bytes.data(), buffer.length, 1);
        QVERIFY(split.count() > 1);
        QVERIFY(!ArrayPieces::readRecords<CommitRecord>(split));
    }

    // One pool per reading: equal texts come back as one shared copy, and still equal.
    void repeatedTextsShareOneCopy()
    {
        const std::string text = textOf(commits(6));
        Buffer buffer(text);
        simdjson::ondemand::parser parser;
        JsonTextPool texts;
        const auto records = Json::readArray<CommitRecord>(parser, buffer.view(), &texts);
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
