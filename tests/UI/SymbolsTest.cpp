#include "Theme/Symbols.h"

#include "Shell/AppTab.h"
#include "Shell/RootView.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UiHarness.h"

#include <QApplication>
#include <QBitArray>
#include <QIcon>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>

namespace {

constexpr int side = 32;

// The inked pixels of `image`, cut to their bounding box and scaled to fit a `side`-point square,
// centred: two pictures compared this way match by shape, whatever their size or margins.
QImage normalisedShape(const QImage& image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ink |= QRect(x, y, 1, 1);
    QImage out(side, side, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    if (ink.isEmpty())
        return out;
    const QImage cut = image.copy(ink).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&out);
    p.drawImage((side - cut.width()) / 2, (side - cut.height()) / 2, cut);
    return out;
}

QBitArray mask(const QImage& shape)
{
    QBitArray bits(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bits.setBit(y * side + x, qAlpha(shape.pixel(x, y)) > 128);
    return bits;
}

// Shared inked pixels over all inked pixels: 1 for the same shape.
double likeness(const QBitArray& a, const QBitArray& b)
{
    const qsizetype both = (a & b).count(true);
    const qsizetype either = (a | b).count(true);
    return either == 0 ? 0 : double(both) / double(either);
}

// What the fonts draw for `text`, large, in black.
QImage drawnText(const QString& text)
{
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QFont font;
    font.setPixelSize(96);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QImage drawnSymbol(const QIcon& icon)
{
    QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    return image;
}

// The marks a reader takes for "this could not be drawn": the replacement character and the box
// a font draws for a character it lacks.
QList<QBitArray> missingMarks()
{
    return {mask(normalisedShape(drawnText(QString(QChar::ReplacementCharacter)))),
            mask(normalisedShape(drawnText(QString::fromUcs4(U"\U0010FFFD"))))};
}

double likenessToMissing(const QImage& picture)
{
    const QBitArray shape = mask(normalisedShape(picture));
    double most = 0;
    for (const QBitArray& mark : missingMarks())
        most = std::max(most, likeness(shape, mark));
    return most;
}

// The share of its bounding box a picture inks, near 1 for a featureless blob, and whether that box
// is about square (a filled bar is a fine minus; a filled square reads as a box).
std::pair<double, bool> fill(const QImage& picture)
{
    const QBitArray shape = mask(normalisedShape(picture));
    QRect box;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (shape.testBit(y * side + x))
                box |= QRect(x, y, 1, 1);
    if (box.isEmpty())
        return {0, false};
    const double aspect = double(box.width()) / box.height();
    return {double(shape.count(true)) / double(box.width() * box.height()), aspect > 0.6 && aspect < 1.6};
}

constexpr double lookalike = 0.6;

} // namespace

class SymbolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Appearance::install(*qApp);
        // Offscreen, Qt searches no icon folders of the system; on a desktop it searches these.
        QStringList paths = QIcon::themeSearchPaths();
        const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
        for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            paths << dir + QStringLiteral("/icons");
        QIcon::setThemeSearchPaths(paths);
        // As the program names it outside a desktop session.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }

    // The measure tells a missing-glyph mark when it sees one: the icon theme's question mark in a
    // diamond is one, a folder is not.
    void theLikenessMeasureSeesAMissingMark()
    {
        const QIcon diamond = QIcon::fromTheme(QStringLiteral("dialog-question-symbolic"));
        if (diamond.isNull())
            QSKIP("the icon theme has no dialog-question symbol here");
        QVERIFY2(likenessToMissing(drawnSymbol(diamond)) >= lookalike,
                 qPrintable(QString::number(likenessToMissing(drawnSymbol(diamond)))));
        QVERIFY(likenessToMissing(drawnSymbol(Symbols::icon(QStringLiteral("folder")))) < lookalike);
    }

    // Every symbol of the table draws a picture: some ink, not a featureless blob, and nothing a
    // reader would take for a character that could not be drawn.
    void everySymbolDrawsAPicture_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString& name : Symbols::names())
            QTest::newRow(qPrintable(name)) << name;
    }
    void everySymbolDrawsAPicture()
    {
        QFETCH(QString, symbol);
        const QImage picture = drawnSymbol(Symbols::icon(symbol, Qt::black));
        const auto [inked, squarish] = fill(picture);
        QVERIFY2(inked > 0, "nothing drawn");
        QVERIFY2(!squarish || inked < 0.9, qPrintable(QStringLiteral("a blob: %1 of its box inked").arg(inked)));
        const double like = likenessToMissing(picture);
        QVERIFY2(like < lookalike, qPrintable(QStringLiteral("looks like a missing glyph (%1)").arg(like)));
    }

    // Every tab built, with a scanned repository: every symbol the screens ask for is one the
    // table knows (an unknown one would be drawn as the plain file icon).
    void theScreensAskOnlyForKnownSymbols()
    {
        UiHarness::Env e;
        e.held.release();
        bool scanned = false;
        e.env().scanNow([&scanned] { scanned = true; });
        QVERIFY(QTest::qWaitFor([&scanned] { return scanned; }, 60000));
        RootView root(e.env());
        root.resize(920, 640);
        root.show();
        for (AppTab tab : allCases<AppTab>()) {
            e.env().setSelectedTab(rawValue(tab));
            QVERIFY(root.currentScreen());
            QCoreApplication::processEvents();
        }
        // And a repository's own page.
        e.env().setSelectedTab(QStringLiteral("projects"));
        auto* stack = qobject_cast<QStackedWidget*>(root.currentScreen());
        QVERIFY(stack);
        ProjectDetailView* detail = ProjectDetailView::push(stack, e.env(), e.env().config().repositories.front().id);
        QTRY_VERIFY(detail->findChild<QWidget*>(QStringLiteral("metaCard")));
        QVERIFY2(Symbols::unknownAsked().isEmpty(), qPrintable(Symbols::unknownAsked().join(QLatin1Char(','))));
        // A name the table lacks is caught.
        QVERIFY(!Symbols::known(QStringLiteral("no.such.symbol")));
        Symbols::icon(QStringLiteral("no.such.symbol"));
        QCOMPARE(Symbols::unknownAsked(), QStringList{QStringLiteral("no.such.symbol")});
    }
};

TARNWICK_TEST(SymbolsTest)
#include "SymbolsTest.moc"
