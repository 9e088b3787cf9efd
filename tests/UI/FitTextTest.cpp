/*
 * Checks that text is shortened or wrapped to fit a given width while the full text stays
 * reachable. It covers the FitText elide and wrap helpers, ElidedLabel, ElidedCheckBox, WrapLabel
 * and CommandChip, plus MainWindow's first-window size and placement. Each slot with a _data
 * partner runs once per row added there, reading its columns with QFETCH. Widget tests show the
 * widget and wait until it is exposed before checking anything that depends on its final size.
 * Clipboard tests first set the clipboard to a known value, so a copy that never happens fails the
 * comparison.
 */
#include "UI/Components/FitText.h"

#include "Shell/MainWindow.h"
#include "TestRegistry.h"
#include "UI/Components/CommandChip.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTest>

namespace {

// The prefix is 16 characters and the run of x adds 144, giving 160 characters with no space, so
// any wrap must break inside a word.
const QString longArgument = QStringLiteral("/home/user/code/") + QString(144, QLatin1Char('x'));
// Contains spaces, so wrapping can break between words; it is the ElideRight sample.
const QString sentence = QStringLiteral("Map the local repository to its GitHub remote and keep the branch");
// Short enough that a chip at its size hint shows it whole.
const QString command = QStringLiteral("git push origin main");

// Measures in fractional pixels, independently of the integer widths the code under test reports,
// so it acts as an outside check.
qreal advance(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// A fixed-pitch system font keeps the measured widths steady from row to row.
QFont mono()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace

class FitTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elide_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        // Negative values make the given width smaller than the text, positive values larger.
        QTest::addColumn<int>("slack"); // pixels given beyond (or short of) the text's own width
        QTest::addColumn<bool>("whole");
        QTest::newRow("command, exactly its width") << command << int(Qt::ElideMiddle) << 0 << true;
        QTest::newRow("command, ample room") << command << int(Qt::ElideMiddle) << 400 << true;
        QTest::newRow("command, a pixel short") << command << int(Qt::ElideMiddle) << -1 << false;
        QTest::newRow("path, half its width") << longArgument << int(Qt::ElideMiddle) << -600 << false;
        QTest::newRow("name, exactly its width") << sentence << int(Qt::ElideRight) << 0 << true;
        QTest::newRow("name, short") << sentence << int(Qt::ElideRight) << -120 << false;
    }
    void elide()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(int, slack);
        QFETCH(bool, whole);
        const QFont font = mono();
        // The floor of 20 keeps the width positive when the slack is larger than the text: a
        // natural width of 100 with slack -600 gives -500, which becomes 20.
        const int width = std::max(20, FitText::naturalWidth(text, font) + slack);
        const QString shown = FitText::elide(text, font, width, Qt::TextElideMode(mode));
        if (whole) {
            QCOMPARE(shown, text);
            return;
        }
        // U+2026 is the horizontal ellipsis, so a shortened string must show where text was cut.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY2(advance(shown, font) <= width, qPrintable(shown));
        // The first character survives in both modes; only the tail or the middle is cut.
        QVERIFY(shown.startsWith(text.left(1)));
        if (mode == Qt::ElideMiddle)
            QVERIFY2(shown.endsWith(text.right(1)), qPrintable(shown)); // the end of a path stays in view
        else
            QVERIFY(shown.endsWith(QChar(0x2026)));
    }

    void elidedLabelFitsEveryWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        for (int width : {30, 90, 240, 600}) {
            QTest::addRow("path at %d", width) << longArgument << int(Qt::ElideMiddle) << width;
            QTest::addRow("name at %d", width) << sentence << int(Qt::ElideRight) << width;
        }
    }
    void elidedLabelFitsEveryWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(int, width);
        ElidedLabel label(text, Qt::TextElideMode(mode));
        // A small minimum hint lets a layout squeeze the label to 40 pixels however long its text
        // is.
        QVERIFY(label.minimumSizeHint().width() <= 40);
        // The size hint asks for at least the full text width, so a layout with room gives the
        // whole text.
        QVERIFY(label.sizeHint().width() >= advance(text, label.font()));
        label.resize(width, label.sizeHint().height());
        label.show(); // a hidden widget gets its resize when shown
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QVERIFY(advance(label.text(), label.font()) <= width);
        // Shortening happens exactly when the full text is wider than the label, never otherwise.
        QCOMPARE(label.isElided(), advance(text, label.font()) > width);
        // The tooltip and accessible name keep the full text even while the shown text is cut.
        QCOMPARE(label.toolTip(), text);
        QCOMPARE(label.accessibleName(), text);
        // Given its size hint's width again, the whole text comes back.
        label.resize(label.sizeHint());
        QCOMPARE(label.text(), text);
        QVERIFY(!label.isElided());
    }

    void checkBoxTextFitsEveryWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        const QString option = QStringLiteral("Auto-approve high-confidence mappings & keep them");
        for (int width : {60, 160, 1000})
            QTest::addRow("option at %d", width) << option << width;
    }
    void checkBoxTextFitsEveryWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QWidget window;
        // Parented to the window, so it is shown with the window and deleted with it.
        auto* box = new ElidedCheckBox(text, &window);
        QVERIFY(box->minimumSizeHint().width() <= 80);
        QVERIFY(box->sizeHint().width() >= advance(text, box->font()));
        box->resize(width, box->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The room for text is the given width minus the box's non-text extent, found as its size
        // hint minus the text's natural width. With width 160, a hint of 420 and a text width of
        // 400, the room is 140.
        const int room = width - (box->sizeHint().width() - FitText::naturalWidth(text, box->font()));
        QCOMPARE(box->isElided(), advance(text, box->font()) > room);
        // The 0.5 allows for fractional advances against integer widths, and max(room, 0) covers
        // the 60-pixel row, where the room may be negative.
        QVERIFY2(advance(box->shownText(), box->font()) <= std::max(room, 0) + 0.5, qPrintable(box->shownText()));
        if (box->isElided()) {
            QVERIFY(box->shownText().endsWith(QChar(0x2026)));
            QCOMPARE(box->toolTip(), text);
        } else {
            QCOMPARE(box->shownText(), text);
            // The tooltip is set only when the text is shortened.
            QVERIFY(box->toolTip().isEmpty());
        }
        QCOMPARE(box->accessibleName(), text);
        // "&" shows as itself, not as a shortcut mark.
        QVERIFY(box->text().contains(QStringLiteral("&&")) || !box->shownText().contains(QLatin1Char('&')));
        // Shortened or not, it is the same box.
        box->click();
        // One click from the initial unchecked state must check it, so the displayed-text handling
        // does not get in the way of the button.
        QVERIFY(box->isChecked());
    }

    void wrapBreaksAnywhereAndKeepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("severalLines");
        QTest::newRow("unbroken argument, narrow") << longArgument << 120 << true;
        QTest::newRow("unbroken argument, window width") << longArgument << 560 << true;
        QTest::newRow("words, narrow") << sentence << 150 << true;
        QTest::newRow("words, wide") << sentence << 4000 << false;
        // Text with its own newlines must still come back whole after wrapping.
        QTest::newRow("own line breaks") << (QStringLiteral("{\n  \"path\": \"") + longArgument +
                                             QStringLiteral("\"\n}"))
                                         << 300 << true;
    }
    void wrapBreaksAnywhereAndKeepsEveryCharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, severalLines);
        const QFont font = mono();
        const QStringList lines = FitText::wrap(text, font, width);
        // Joining the lines must give back the text exactly, so wrapping neither adds nor drops a
        // character; spaces and breaks stay on the line they end.
        QCOMPARE(lines.join(QString()), text);
        QCOMPARE(lines.size() > 1, severalLines);
        for (QString line : lines) {
            // Trailing spaces and line breaks are removed before measuring, because they may hang
            // past the width without being seen.
            while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\n')) ||
                   line.endsWith(QChar::LineSeparator))
                line.chop(1);
            QVERIFY2(advance(line, font) <= width + 0.5, qPrintable(line));
        }
    }

    void wrapLabelGrowsDownNotSideways()
    {
        WrapLabel label(longArgument);
        label.setFont(mono());
        QVERIFY(label.hasHeightForWidth());
        // The minimum width is no more than two wide glyphs and an ellipsis, so the label never
        // forces its container to grow sideways.
        QVERIFY(label.minimumSizeHint().width() <= QFontMetrics(mono()).horizontalAdvance(QStringLiteral("WW…")));
        const int lineHeight = QFontMetrics(mono()).height();
        const int narrowLines = int(FitText::wrap(longArgument, mono(), 120).size());
        // The one-pixel tolerance absorbs rounding between the per-line height and the label's own
        // height computation.
        QVERIFY(label.heightForWidth(120) >= narrowLines * lineHeight - 1);
        QVERIFY(label.heightForWidth(120) > label.heightForWidth(600));
        label.resize(120, 10);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        // Once shown at width 120, the label's minimum height matches the height that width needs,
        // so it grows down.
        QCOMPARE(label.minimumHeight(), label.heightForWidth(120));
    }

    void wrapLabelCopiesExactlyWhatIsSelected()
    {
        WrapLabel label(longArgument);
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The height comes from heightForWidth so every wrapped line is laid out.
        label.resize(140, label.heightForWidth(140));
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(&label, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
        // The copy holds the original text with no line breaks added by wrapping.
        QCOMPARE(QApplication::clipboard()->text(), longArgument);
        QCOMPARE(label.selectedText(), longArgument);
    }

    void chipShowsShortCommandsWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("push") << command;
        QTest::newRow("status") << QStringLiteral("cd '/home/user/code/alpha' && git status");
        QTest::newRow("wide glyphs") << QStringLiteral("git commit -m 'Ünïcödé — wörk'");
    }
    void chipShowsShortCommandsWhole()
    {
        QFETCH(QString, text);
        CommandChip chip(text);
        // At its own size hint the command shows whole, and making the chip 500 pixels wider keeps
        // it whole.
        chip.resize(chip.sizeHint());
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        QCOMPARE(chip.commandLabel()->text(), text);
        chip.resize(500 + chip.sizeHint().width(), chip.sizeHint().height());
        QCOMPARE(chip.commandLabel()->text(), text);
    }

    void chipCopiesTheWholeCommandFromAShortenedText()
    {
        // 31 characters of command plus 80 of b give 111 characters, far wider than 200 pixels.
        const QString longCommand = QStringLiteral("git push --set-upstream origin ") + QString(80, QLatin1Char('b'));
        CommandChip chip(longCommand);
        chip.resize(200, chip.sizeHint().height());
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        ElidedLabel* label = chip.commandLabel();
        QVERIFY(label->isElided());
        QVERIFY(chip.sizeHint().width() > 200);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Only six characters of the shortened text are selected, yet the copy must yield the
        // whole command.
        label->setSelection(0, 6);
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), longCommand);
    }

    void defaultWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large screen") << QSize(2560, 1400) << MainWindow::defaultSize;
        // Height is clipped to the 692 available while the width stays 1080, which fits.
        QTest::newRow("1440 pixels at scale 2") << QSize(1280, 692) << QSize(1080, 692);
        QTest::newRow("narrow and short") << QSize(1000, 700) << QSize(1000, 700);
        // Below the minimum, the result holds at the minimum content size instead of shrinking
        // further.
        QTest::newRow("smaller than the minimum") << QSize(800, 600) << MainWindow::minimumContentSize;
        QTest::newRow("no screen known") << QSize() << MainWindow::defaultSize;
    }
    void defaultWindowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QCOMPARE(MainWindow::fitted(MainWindow::defaultSize, available), size);
    }

    // The first window with the window manager's frame around it, on screens whose panels leave
    // the area given: the whole frame, title bar included, inside that area.
    void firstWindowFitsWithItsFrame_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("geometry");
        const QMargins titleBar(0, 30, 0, 0);
        // The 1080 width is centred: (2560 − 1080) / 2 = 740. The frame adds 30 to the 760 height
        // for 790, centred at (1400 − 790) / 2 = 305, and the content starts 30 below that at 335.
        QTest::newRow("large screen") << QRect(0, 0, 2560, 1400) << titleBar << QRect(740, 335, 1080, 760);
        // The height shrinks to 736 − 30 = 706, and the content top is 32 + 30 = 62; x is (1366 −
        // 1080) / 2 = 143.
        QTest::newRow("1366x768, panel on top") << QRect(0, 32, 1366, 736) << titleBar << QRect(143, 62, 1080, 706);
        QTest::newRow("1366x768, panel below, bordered frame")
            << QRect(0, 0, 1366, 728) << QMargins(4, 28, 4, 4) << QRect(143, 28, 1080, 696);
        QTest::newRow("1366x768, no panel") << QRect(0, 0, 1366, 768) << titleBar << QRect(143, 30, 1080, 738);
        // The area's left edge is added: 48 + (1318 − 1080) / 2 = 167.
        QTest::newRow("1366x768, side panel") << QRect(48, 0, 1318, 768) << titleBar << QRect(167, 30, 1080, 738);
        // The same placement as with no panel, shifted by the second screen's x of 1920.
        QTest::newRow("second screen") << QRect(1920, 0, 1366, 768) << titleBar << QRect(2063, 30, 1080, 738);
        QTest::newRow("1440 pixels at scale 2, no frame")
            << QRect(0, 0, 1280, 692) << QMargins() << QRect(100, 0, 1080, 692);
        // The window stays at the 920 × 640 minimum and sits at the area's top-left, so its frame
        // reaches past the area.
        QTest::newRow("smaller than the minimum") << QRect(0, 24, 800, 576) << titleBar << QRect(0, 54, 920, 640);
        // With no area, the window sits at the origin with only the title bar offset.
        QTest::newRow("no screen known") << QRect() << titleBar << QRect(0, 30, 1080, 760);
    }
    void firstWindowFitsWithItsFrame()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, geometry);
        const QRect placed = MainWindow::firstGeometry(available, frame);
        QCOMPARE(placed, geometry);
        // Containment is checked only when the area holds the 920 × 640 minimum plus the frame;
        // otherwise the minimum size takes priority.
        if (available.width() >= 920 + frame.left() + frame.right() &&
            available.height() >= 640 + frame.top() + frame.bottom())
            QVERIFY2(available.contains(placed.marginsAdded(frame)), "the frame reaches past the free area");
    }
};

TARNWICK_TEST(FitTextTest)
#include "FitTextTest.moc"
