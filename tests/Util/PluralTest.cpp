/*
 * Checks that Plural::count puts the number before the noun it chooses, and that Plural::noun
 * alone equals the text after the count. Only 1 and -1 take the singular in these rows: 0, 11 and
 * 21 take the plural, and 12345 prints without digit grouping.
 */
#include "Util/Plural.h"

#include "TestRegistry.h"

#include <QTest>

class PluralTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countTakesItsNoun_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << qint64(0) << "0 repositories";
        QTest::newRow("one") << qint64(1) << "1 repository";
        QTest::newRow("two") << qint64(2) << "2 repositories";
        QTest::newRow("eleven") << qint64(11) << "11 repositories";
        QTest::newRow("twenty-one") << qint64(21) << "21 repositories";
        QTest::newRow("minus one") << qint64(-1) << "-1 repository";
        QTest::newRow("large, no grouping") << qint64(12345) << "12345 repositories";
    }
    void countTakesItsNoun()
    {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        QCOMPARE(Plural::count(n, QStringLiteral("repository"), QStringLiteral("repositories")), expected);
        // section(' ', 1) drops the count, e.g. "1 repository" becomes "repository", so noun is
        // checked against the same row.
        QCOMPARE(Plural::noun(n, QStringLiteral("repository"), QStringLiteral("repositories")),
                 expected.section(QLatin1Char(' '), 1));
    }
};

TARNWICK_TEST(PluralTest)
#include "PluralTest.moc"
