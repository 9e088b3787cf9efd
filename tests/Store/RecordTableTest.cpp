/*
 * Exercises RecordTable<Item, CollidingKey>, a keyed sequence that keeps insertion order and puts
 * a known key's newest record in the place where that key first stood. Records enter one at a time
 * through upsert or as whole vectors through append, and leave through removeIf. Each test mixes
 * these calls and then checks size and the order that iteration yields. CollidingKey hashes many
 * keys to five values, so identity rests on equal, not on the hash.
 */
#include "Services/RecordTable.h"

#include "TestRegistry.h"

#include <QString>
#include <QTest>

namespace {

struct Item {
    int key = 0;
    QString value;
};

// Few hash values for many keys: every lookup walks past records of other keys.
struct CollidingKey {
    // Keys 1 and 6 both hash to 1; the first test shows 6 is stored beside 1 rather than replacing
    // it.
    static std::size_t hash(const Item& i) { return std::size_t(i.key % 5); }
    static bool equal(const Item& a, const Item& b) { return a.key == b.key; }
};

using Table = RecordTable<Item, CollidingKey>;

// One string of "key=value" pairs in iteration order checks order and values in a single
// comparison.
QString entriesOf(const Table& table)
{
    QStringList out;
    for (const Item& i : table)
        out << QStringLiteral("%1=%2").arg(i.key).arg(i.value);
    return out.join(QLatin1Char(' '));
}

std::vector<Item> items(std::initializer_list<std::pair<int, const char*>> list)
{
    std::vector<Item> out;
    for (const auto& [key, value] : list)
        out.push_back({key, QString::fromLatin1(value)});
    return out;
}

} // namespace

// The keyed collection under the largest histories: insertion order, the last record of a key in
// the place of the first, across the segments a load hands over and the upserts after it.
class RecordTableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aKnownKeyIsReplacedWhereItStands()
    {
        Table table;
        for (const Item& i : items({{1, "a"}, {2, "b"}, {3, "c"}, {2, "B"}, {6, "f"}}))
            table.upsert(i);
        // The second record with key 2 took the place of the first one, so "B" stands second and 2
        // is not appended again.
        QCOMPARE(entriesOf(table), QStringLiteral("1=a 2=B 3=c 6=f"));
        QCOMPARE(table.size(), std::size_t(4));
    }

    void segmentsKeepTheLastOfAKeyInTheFirstPlace()
    {
        Table table;
        table.append(items({{1, "a"}, {2, "b"}, {1, "A"}}));
        // An empty segment changes nothing.
        table.append({});
        table.append(items({{2, "B"}, {3, "c"}}));
        table.append(items({{3, "C"}, {1, "one"}}));
        // Key 1 keeps position 0 with the last value given, "one"; every later duplicate leaves
        // its own position, so only three records remain.
        QCOMPARE(entriesOf(table), QStringLiteral("1=one 2=B 3=C"));
        QCOMPARE(table.size(), std::size_t(3));
        // The index still finds every record after segments shrank or went.
        table.upsert({4, QStringLiteral("d")});
        table.upsert({2, QStringLiteral("two")});
        QCOMPARE(entriesOf(table), QStringLiteral("1=one 2=two 3=C 4=d"));
    }

    void removingKeepsTheOrderAndTheIndex()
    {
        Table table;
        table.append(items({{1, "a"}, {2, "b"}, {3, "c"}}));
        table.append(items({{4, "d"}, {5, "e"}}));
        // The removal crosses both segments: 2 from the first and 4 from the second.
        table.removeIf([](const Item& i) { return i.key % 2 == 0; });
        QCOMPARE(entriesOf(table), QStringLiteral("1=a 3=c 5=e"));
        table.removeIf([](const Item& i) { return i.key == 5; });
        table.upsert({3, QStringLiteral("C")});
        // Key 2 was removed, so it returns at the end instead of its old second place, while 3 is
        // replaced where it stands.
        table.upsert({2, QStringLiteral("b")});
        QCOMPARE(entriesOf(table), QStringLiteral("1=a 3=C 2=b"));
        table.removeIf([](const Item&) { return true; });
        QVERIFY(table.empty());
        QVERIFY(table.begin() == table.end());
    }

    void manyRecordsGrowTheIndex()
    {
        Table table;
        // Reserved far below 3000 records, so the index has to grow while these records arrive.
        table.reserve(10);
        std::vector<Item> firstHalf;
        for (int k = 0; k < 3000; ++k)
            firstHalf.push_back({k, QStringLiteral("a")});
        table.append(std::move(firstHalf));
        // Even keys below 3000 (1500 of them) replace values in place; even keys from 3000 to 5998
        // (1500) are new and appended, so the size is 3000 + 1500 = 4500.
        for (int k = 0; k < 6000; k += 2)
            table.upsert({k, QStringLiteral("b")});
        QCOMPARE(table.size(), std::size_t(4500));
        int position = 0;
        for (const Item& i : table) {
            // Positions up to 2999 hold keys 0 to 2999; after that position 3000 holds key 3000,
            // position 3001 holds 3002, and so on.
            const int expected = position < 3000 ? position : 3000 + (position - 3000) * 2;
            QCOMPARE(i.key, expected);
            QCOMPARE(i.value, QLatin1String(i.key % 2 == 0 ? "b" : "a"));
            ++position;
        }
    }
};

TARNWICK_TEST(RecordTableTest)
#include "RecordTableTest.moc"
