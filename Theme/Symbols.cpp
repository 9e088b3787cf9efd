/*
 * Turns the interface's symbol names into one-colour QIcons. A static table gives each name a
 * freedesktop theme icon and a QStyle fallback, and a few names are painted here in code instead.
 * icon() returns a QIcon backed by SymbolEngine; when drawn, render() takes the source icon's
 * pixmap, recolours it, keeps it in QPixmapCache and records it in drawn() by cache key. A colour
 * equal to the palette's text or secondary colour is kept as that role, so redrawLabels(), run
 * after a palette change, can redraw labels holding such pixmaps in the new colour. Every cache is
 * an unguarded function-local static.
 */
#include "Symbols.h"

#include "Appearance.h"
#include "Util/Log.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSet>
#include <QStyle>

namespace Symbols {

namespace {

// One table row: the interface's name, the theme icon's base name (empty where the symbol is
// painted here) and the style pixmap used when the theme has neither variant.
struct Entry {
    const char* symbol;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// Each symbol of the interface with its closest freedesktop icon.
constexpr Entry table[] = {
    {"sun.max", "weather-clear", QStyle::SP_DesktopIcon},
    {"waveform.path.ecg", "network-cellular-signal-excellent", QStyle::SP_FileDialogDetailedView},
    {"exclamationmark.bubble", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"folder", "folder", QStyle::SP_DirIcon},
    {"arrow.up.arrow.down.circle", "media-playlist-repeat", QStyle::SP_BrowserReload},
    {"arrow.up.arrow.down", "media-playlist-repeat", QStyle::SP_BrowserReload},
    {"arrow.triangle.branch", "media-playlist-shuffle", QStyle::SP_ArrowRight},
    {"calendar", "x-office-calendar", QStyle::SP_FileDialogContentsView},
    {"chart.bar", "view-grid", QStyle::SP_FileDialogListView},
    {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    {"person.crop.circle.badge.exclamationmark", "avatar-default", QStyle::SP_MessageBoxWarning},
    {"shippingbox", "package-x-generic", QStyle::SP_DriveHDIcon},
    {"shippingbox.and.arrow.backward", "folder-download", QStyle::SP_DriveHDIcon},
    {"tray.full", "mail-send-receive", QStyle::SP_DirOpenIcon},
    {"book.closed", "accessories-dictionary", QStyle::SP_FileDialogInfoView},
    {"doc.text", "x-office-document", QStyle::SP_FileIcon},
    {"checkmark.seal", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
    {"bolt.horizontal.circle", "network-wired", QStyle::SP_DriveNetIcon},
    {"bolt.horizontal.circle.fill", "network-wired", QStyle::SP_DriveNetIcon},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"gearshape.2", "applications-system", QStyle::SP_FileDialogDetailedView},
    {"bell", "alarm", QStyle::SP_MessageBoxInformation},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing", QStyle::SP_BrowserReload},
    {"sparkles", "starred", QStyle::SP_DialogHelpButton},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"pencil.circle", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"arrow.up.circle", "go-up", QStyle::SP_ArrowUp},
    {"arrow.up", "go-up", QStyle::SP_ArrowUp},
    {"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
    {"arrow.down", "go-down", QStyle::SP_ArrowDown},
    {"bolt.heart", "emblem-favorite", QStyle::SP_DialogYesButton},
    {"bolt.heart.fill", "emblem-favorite", QStyle::SP_DialogYesButton},
    {"moon.zzz", "weather-clear-night", QStyle::SP_MediaPause},
    {"clock.badge.exclamationmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    {"clock", "document-open-recent", QStyle::SP_FileDialogInfoView},
    {"wifi.slash", "network-offline", QStyle::SP_DriveNetIcon},
    {"link.badge.plus", "insert-link", QStyle::SP_FileLinkIcon},
    {"cloud", "folder-remote", QStyle::SP_DriveNetIcon},
    {"internaldrive", "drive-harddisk", QStyle::SP_DriveHDIcon},
    {"lock.slash", "changes-allow", QStyle::SP_MessageBoxCritical},
    {"questionmark.circle", "", QStyle::SP_MessageBoxQuestion}, // drawn here
    {"macwindow", "window-new", QStyle::SP_TitleBarNormalButton},
    {"square.and.pencil", "document-new", QStyle::SP_FileDialogNewFolder},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"arrow.up.forward.app", "send-to", QStyle::SP_ArrowForward},
    {"ellipsis.circle", "view-more", QStyle::SP_ToolBarHorizontalExtensionButton},
    // Accounts, alignment, inventory and backlog.
    {"person.crop.circle.badge.plus", "contact-new", QStyle::SP_DirHomeIcon},
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"wrench.and.screwdriver", "applications-engineering", QStyle::SP_FileDialogDetailedView},
    {"lock.fill", "changes-prevent", QStyle::SP_MessageBoxCritical},
    {"archivebox.fill", "package-x-generic", QStyle::SP_DriveHDIcon},
    {"link", "insert-link", QStyle::SP_FileLinkIcon},
    {"key", "dialog-password", QStyle::SP_DialogOkButton},
    {"key.slash", "channel-insecure", QStyle::SP_MessageBoxCritical},
    {"checkmark.shield", "security-high", QStyle::SP_DialogApplyButton},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"exclamationmark.shield", "security-low", QStyle::SP_MessageBoxWarning},
    {"chart.pie", "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    {"arrow.triangle.pull", "object-flip-horizontal", QStyle::SP_BrowserReload},
    {"chevron.left.forwardslash.chevron.right", "accessories-text-editor", QStyle::SP_FileIcon},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_DialogCloseButton},
    {"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
    // Agent review, journal, MCP and reports screens.
    {"hourglass", "appointment-soon", QStyle::SP_BrowserReload},
    {"xmark.circle", "process-stop", QStyle::SP_DialogCancelButton},
    {"xmark.octagon", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"xmark", "window-close", QStyle::SP_DialogCloseButton},
    {"clock.badge.xmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    {"slider.horizontal.3", "preferences-other", QStyle::SP_FileDialogDetailedView},
    {"eye.slash", "view-conceal", QStyle::SP_DialogDiscardButton},
    {"eye", "view-reveal", QStyle::SP_FileDialogContentsView},
    {"folder.badge.gearshape", "folder-open", QStyle::SP_DirOpenIcon},
    {"folder.badge.questionmark", "folder-open", QStyle::SP_DirOpenIcon},
    {"wand.and.stars", "starred", QStyle::SP_DialogHelpButton},
    {"sparkles.rectangle.stack", "edit-clear-all", QStyle::SP_TrashIcon},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"exclamationmark.octagon", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"lock.shield", "security-high", QStyle::SP_MessageBoxCritical},
    {"stop.circle", "", QStyle::SP_MediaStop}, // drawn here
    {"play.circle", "media-playback-start", QStyle::SP_MediaPlay},
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    {"key.horizontal", "dialog-password", QStyle::SP_DialogApplyButton},
    {"house", "user-home", QStyle::SP_DirHomeIcon},
    {"list.bullet.rectangle", "view-list-bullet", QStyle::SP_FileDialogListView},
    {"note.text", "text-x-generic", QStyle::SP_FileIcon},
    {"arrow.right.circle", "go-next", QStyle::SP_ArrowRight},
    {"square.and.arrow.down", "document-save", QStyle::SP_DialogSaveButton},
    {"curlybraces", "", QStyle::SP_FileIcon}, // drawn here
    {"tablecells", "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView},
    {"doc.text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    // The repository screens: activity, branches, project detail.
    {"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    {"chevron.down", "pan-down", QStyle::SP_ArrowDown},
    {"chevron.right", "pan-end", QStyle::SP_ArrowRight},
    {"chevron.left", "go-previous", QStyle::SP_ArrowBack},
    {"timer", "alarm", QStyle::SP_FileDialogInfoView},
    // The day, week and calendar screens.
    {"arrow.right", "go-next", QStyle::SP_ArrowRight},
    {"calendar.badge.clock", "x-office-calendar", QStyle::SP_FileDialogContentsView},
    {"rectangle.expand.vertical", "view-fullscreen", QStyle::SP_TitleBarMaxButton},
    {"pencil.and.ellipsis.rectangle", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"doc.badge.gearshape", "document-properties", QStyle::SP_FileIcon},
    {"doc", "text-x-generic", QStyle::SP_FileIcon},
    {"arrow.up.circle.fill", "go-up", QStyle::SP_ArrowUp},
    // Settings and onboarding.
    {"minus.circle", "", QStyle::SP_DialogCancelButton}, // drawn here
    // A commit: a node on the line of history, pointing nowhere.
    {"circle.and.line.horizontal", "", QStyle::SP_FileIcon}, // drawn here
};

// Linear scan with exact comparison, so "arrow.up" never matches "arrow.up.circle"; returns null
// for a name the table lacks.
const Entry* find(const QString& symbol)
{
    for (const Entry& e : table)
        if (symbol == QLatin1String(e.symbol))
            return &e;
    return nullptr;
}

// The square a symbol is drawn in, and the width of its lines: like the theme's symbolic icons,
// one colour on a clear ground.
struct Frame {
    QRectF square;
    qreal stroke;
};

// Takes the largest square centred in `box` and a stroke a tenth of its side, at least 1: a 24×16
// box gives a 16-pixel square starting 4 in from the left and a 1.6 stroke. It also switches
// antialiasing on, which ShapeEngine::paint undoes through save and restore.
Frame frameOf(QPainter& p, const QRectF& box)
{
    const qreal side = std::min(box.width(), box.height());
    p.setRenderHint(QPainter::Antialiasing, true);
    return {QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
            std::max<qreal>(1.0, side / 10)};
}

// Drawn in black because tinted() later replaces the colour and keeps only the alpha; the
// half-stroke inset keeps the whole ring inside the square.
void ring(QPainter& p, const Frame& f)
{
    p.setPen(QPen(Qt::black, f.stroke));
    p.setBrush(Qt::NoBrush);
    const qreal in = f.stroke / 2;
    p.drawEllipse(f.square.adjusted(in, in, -in, -in));
}

void centredText(QPainter& p, const QRectF& square, const QString& text, qreal share)
{
    QFont font;
    font.setBold(true);
    // The font size is a share of the square's height, at least one pixel so a tiny icon still
    // gets a valid size.
    font.setPixelSize(std::max(1, qRound(square.height() * share)));
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(square, Qt::AlignCenter, text);
}

void paintQuestionCircle(QPainter& p, const QRectF& box)
{
    const Frame f = frameOf(p, box);
    ring(p, f);
    centredText(p, f.square, QStringLiteral("?"), 0.62);
}

void paintStopCircle(QPainter& p, const QRectF& box)
{
    const Frame f = frameOf(p, box);
    ring(p, f);
    // Insets 33 % from each side, leaving a filled middle third: a 24-pixel square gets a block
    // about 8 pixels wide.
    const qreal in = f.square.width() * 0.33;
    p.fillRect(f.square.adjusted(in, in, -in, -in), Qt::black);
}

void paintMinusCircle(QPainter& p, const QRectF& box)
{
    const Frame f = frameOf(p, box);
    ring(p, f);
    // A bar one stroke thick through the centre, 27 % in from each side: about 11 pixels long in a
    // 24-pixel square.
    const qreal in = f.square.width() * 0.27;
    const QPointF c = f.square.center();
    p.fillRect(QRectF(f.square.left() + in, c.y() - f.stroke / 2, f.square.width() - 2 * in, f.stroke), Qt::black);
}

void paintBraces(QPainter& p, const QRectF& box)
{
    const Frame f = frameOf(p, box);
    centredText(p, f.square, QStringLiteral("{ }"), 0.8);
}

void paintCommit(QPainter& p, const QRectF& box)
{
    const Frame f = frameOf(p, box);
    const QPointF c = f.square.center();
    // The node's radius is 22 % of the side; both lines stop at the circle's edge, so none crosses
    // it.
    const qreal radius = f.square.width() * 0.22;
    p.setPen(QPen(Qt::black, f.stroke));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(f.square.left(), c.y()), QPointF(c.x() - radius, c.y()));
    p.drawLine(QPointF(c.x() + radius, c.y()), QPointF(f.square.right(), c.y()));
    p.drawEllipse(c, radius, radius);
}

// Symbols drawn here rather than taken from the icon theme, where the theme's picture misleads:
// its question mark sits in a diamond, the very mark a missing glyph is drawn as; its stop is a
// filled square, like a box where a character could not be drawn; it has no symbolic braces, and
// its coloured script icon tinted in one colour is a featureless page; it has no commit, and its
// up arrow already means commits waiting to be pushed.
using Painter = void (*)(QPainter&, const QRectF&);
// Returns null for every other name. The five names here are the table's rows with an empty theme
// name, and source() asks here before it looks at the theme.
Painter drawnHere(const QString& symbol)
{
    static const QHash<QString, Painter> painters{{QStringLiteral("questionmark.circle"), paintQuestionCircle},
                                                  {QStringLiteral("stop.circle"), paintStopCircle},
                                                  {QStringLiteral("minus.circle"), paintMinusCircle},
                                                  {QStringLiteral("curlybraces"), paintBraces},
                                                  {QStringLiteral("circle.and.line.horizontal"), paintCommit}};
    return painters.value(symbol, nullptr);
}

// The shape of a symbol drawn here, at whatever size it is asked for.
class ShapeEngine : public QIconEngine {
public:
    explicit ShapeEngine(Painter painter)
        : m_painter(painter)
    {
    }

    // save and restore keep the antialiasing set by frameOf, and the pen, brush and font set by
    // the painters, out of the caller's painter.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        m_painter(*painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // A transparent ground leaves alpha only where the shape is drawn, which tinted() needs in
        // order to recolour it.
        QPixmap out(size);
        out.fill(Qt::transparent);
        QPainter p(&out);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return out;
    }

    QString key() const override { return QStringLiteral("tarnwick-shape"); }
    // The copy shares the same painter function; the engine holds no other state.
    QIconEngine* clone() const override { return new ShapeEngine(m_painter); }

private:
    Painter m_painter;
};

// The symbols asked for that the table lacks: each is named once in the log.
QStringList& unknown()
{
    static QStringList names;
    return names;
}

// A one-colour copy of `source`: its shape filled with `color`.
QPixmap tinted(const QPixmap& source, const QColor& color)
{
    // Keeps the source's device pixel ratio so the copy lays out at the same logical size.
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    // SourceIn keeps the fill only where the source has alpha, at the source's alpha, so every
    // opaque pixel takes `color` and antialiased edges stay soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

// Resolution order: a painter from drawnHere(), then the theme's "-symbolic" variant, then the
// plain theme name, then the row's style fallback, or SP_FileIcon for a name the table lacks. For
// "folder" that is "folder-symbolic", "folder", then SP_DirIcon. Each result is kept per name for
// later calls.
QIcon source(const QString& symbol)
{
    static QHash<QString, QIcon> sources;
    if (auto it = sources.constFind(symbol); it != sources.constEnd())
        return *it;
    const Entry* e = find(symbol);
    QIcon icon;
    if (const Painter painter = drawnHere(symbol)) {
        icon = QIcon(new ShapeEngine(painter));
    } else if (e) {
        const QString name = QLatin1String(e->theme);
        icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
        if (icon.isNull())
            icon = QIcon::fromTheme(name);
    }
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(e ? e->fallback : QStyle::SP_FileIcon);
    sources.insert(symbol, icon);
    return icon;
}

// Whose colour an icon is drawn in: a fixed one, or the text or secondary colour of whatever
// palette is in force when it is drawn.
enum class Ink { fixed, text, secondary };

// Everything render() needs to draw a pixmap again: size is in logical pixels and scale is the
// device pixel ratio.
struct Drawn {
    QString symbol;
    Ink ink;
    QColor color;
    QSize size;
    qreal scale;
};

// Reads QApplication::palette() at the moment of drawing, so a role ink follows the current
// palette; a fixed ink returns the stored colour.
QColor inkColor(Ink ink, const QColor& fixed)
{
    const QPalette palette = QApplication::palette();
    switch (ink) {
    case Ink::text:
        return palette.color(QPalette::WindowText);
    case Ink::secondary:
        return Appearance::secondary(palette);
    case Ink::fixed:
        break;
    }
    return fixed;
}

// Every pixmap handed out, by its cache key: a label keeps a pixmap, not the icon, so a change of
// palette finds its pixmap here and draws it anew.
QHash<qint64, Drawn>& drawn()
{
    static QHash<qint64, Drawn> map;
    return map;
}

// Example: a 16×16 symbol at scale 2 is drawn at 32×32 pixels with density 2. The cache key holds
// the resolved colour, so after a palette change a role ink gets a new key and a fresh pixmap, not
// the old one.
QPixmap render(const Drawn& d, QIcon::Mode mode)
{
    QColor ink = inkColor(d.ink, d.color);
    // A disabled icon is the same ink at 40 % of its alpha.
    if (mode == QIcon::Disabled)
        ink.setAlphaF(ink.alphaF() * 0.4f);
    const QSize pixels = d.size * d.scale;
    const QString key = QStringLiteral("symbol|%1|%2|%3x%4|%5")
                            .arg(d.symbol, ink.name(QColor::HexArgb))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(d.scale);
    QPixmap out;
    // A cache hit skips both the drawing and the drawn() record.
    if (QPixmapCache::find(key, &out))
        return out;
    // The source is asked for the full pixel size, then the density is set so the pixmap lays out
    // at d.size.
    out = tinted(source(d.symbol).pixmap(pixels), ink);
    out.setDevicePixelRatio(d.scale);
    QPixmapCache::insert(key, out);
    // Recorded by cache key so followsPalette() and redrawLabels() can find it again from a
    // QLabel's pixmap.
    drawn().insert(out.cacheKey(), d);
    return out;
}

// Draws the symbol when asked, in the colour of that moment: an icon set while the light palette
// was in force reads in the dark one too.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString symbol, Ink ink, QColor color)
        : m_symbol(std::move(symbol))
        , m_ink(ink)
        , m_color(std::move(color))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter's device density, or 1 when there is no device; rect is in logical pixels.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, render({m_symbol, m_ink, m_color, rect.size(), scale}, mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return render({m_symbol, m_ink, m_color, size, 1.0}, mode);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Divides by scale to get the logical size render() expects: 48×48 at scale 2 becomes
        // 24×24, drawn at 48 pixels.
        return render({m_symbol, m_ink, m_color, size / scale, scale}, mode);
    }

    void virtual_hook(int id, void* data) override
    {
        // Asked for a high-density pixmap: drawn at its pixel size with its density set, so QIcon
        // hands out this very pixmap (and the label keeps one we know).
        if (id == QIconEngine::ScaledPixmapHook) {
            auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
            arg->pixmap = scaledPixmap(arg->size, arg->mode, arg->state, arg->scale);
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

    // The sizes offered to callers; render() draws any size it is asked for.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {24, 24}, {32, 32}, {48, 48}}; }
    QString key() const override { return QStringLiteral("tarnwick-symbol"); }
    QIconEngine* clone() const override { return new SymbolEngine(m_symbol, m_ink, m_color); }

private:
    QString m_symbol;
    Ink m_ink;
    QColor m_color;
};

} // namespace

// Empty for a name the table lacks and for the rows painted here.
QString themeName(const QString& symbol)
{
    const Entry* e = find(symbol);
    return e ? QLatin1String(e->theme) : QString();
}

// In table order, one entry per row.
QStringList names()
{
    QStringList out;
    for (const Entry& e : table)
        out << QLatin1String(e.symbol);
    return out;
}

bool known(const QString& symbol)
{
    return find(symbol) != nullptr;
}

QStringList unknownAsked()
{
    return unknown();
}

QIcon icon(const QString& symbol, const QColor& color)
{
    // A colour that is the palette's text or secondary colour means "that role", whatever the
    // palette will be: the callers pass what they see now.
    const QPalette palette = QApplication::palette();
    Ink ink = Ink::fixed;
    // An invalid colour also means the text role, and a fixed colour that only happens to equal
    // the text colour now follows the palette from then on.
    if (!color.isValid() || color == palette.color(QPalette::WindowText))
        ink = Ink::text;
    else if (color == Appearance::secondary(palette))
        ink = Ink::secondary;
    // One QIcon per symbol and ink, plus the colour for a fixed ink: any text-coloured or
    // invalid-colour request for a symbol shares one key.
    static QHash<QString, QIcon> cache;
    const QString key = symbol + QLatin1Char('|') + QString::number(int(ink)) + QLatin1Char('|') +
                        (ink == Ink::fixed ? color.name(QColor::HexArgb) : QString());
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // The warning comes once per unknown name; the icon is still built, and source() falls back to
    // the plain file icon.
    if (!find(symbol) && !unknown().contains(symbol)) {
        unknown() << symbol;
        qCWarning(Log::app) << "no picture for the symbol" << symbol << "- the plain file icon stands in";
    }
    // A role ink stores no colour, since inkColor() ignores it for roles.
    QIcon result(new SymbolEngine(symbol, ink, ink == Ink::fixed ? color : QColor()));
    cache.insert(key, result);
    return result;
}

// True only for a pixmap render() recorded with a role ink; fixed inks and pixmaps made elsewhere
// give false.
bool followsPalette(const QPixmap& pixmap)
{
    const auto it = drawn().constFind(pixmap.cacheKey());
    return it != drawn().constEnd() && it->ink != Ink::fixed;
}

// Call after the application palette has changed. Each QLabel whose pixmap was recorded with a
// role ink is drawn again at its stored size and scale, always in Normal mode, and the new pixmap
// is recorded in turn.
void redrawLabels()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label)
            continue;
        const QPixmap shown = label->pixmap();
        if (shown.isNull())
            continue;
        const auto it = drawn().constFind(shown.cacheKey());
        if (it == drawn().constEnd() || it->ink == Ink::fixed)
            continue;
        const Drawn again = *it;
        label->setPixmap(render(again, QIcon::Normal));
    }
}

} // namespace Symbols
