#include "UI/Components/ScrollAreaAccessible.h"

#include "TestRegistry.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// A screen reader walks a scroll area's children by index while the window changes under it; the
// area's answer must never depend on the count it gave a moment before.
class ScrollAreaAccessibleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ScrollAreaAccessible::install(); }

    void staleIndexAfterTheBarHides()
    {
        QScrollArea area;
        area.resize(200, 120);
        auto* content = new QLabel(QStringLiteral("tall"));
        content->setMinimumSize(100, 600);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(area.verticalScrollBar()->isVisible());

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Client);
        const int shown = iface->childCount();
        QCOMPARE(shown, 2); // the viewport and the vertical bar's container
        QAccessibleInterface* bar = iface->child(1);
        QVERIFY(bar);
        QCOMPARE(iface->indexOfChild(bar), 1);
        QCOMPARE(iface->child(0)->object(), area.viewport());

        // The content shrinks: the bar goes, and an index counted before it went finds nothing.
        content->setMinimumSize(10, 10);
        content->resize(10, 10);
        QTRY_VERIFY(!area.verticalScrollBar()->isVisible());
        QCOMPARE(iface->childCount(), 1);
        QVERIFY(iface->child(shown - 1) == nullptr);
        QVERIFY(iface->child(-1) == nullptr);
        QVERIFY(iface->child(99) == nullptr);
    }
};

TARNWICK_TEST(ScrollAreaAccessibleTest)
#include "ScrollAreaAccessibleTest.moc"
