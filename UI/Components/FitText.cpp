/*
 * Fits plain text to the width a layout gives it, either by eliding it or by wrapping it. The
 * FitText functions measure, elide and wrap using font metrics and QTextLayout. ElidedLabel and
 * ElidedCheckBox keep the full text, ask for its natural width, settle for about the width of
 * "WW…", and re-elide on resize, font change or style change. WrapLabel draws its own wrapped
 * layout, cached by width, text, font and alignment, and handles selection and copying itself
 * instead of leaving them to QLabel. ElidedLabel copies its whole text whenever a shortened one is
 * selected.
 */
#include "FitText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <cmath>

namespace {

// Wide enough to show that something is there: a few characters and the ellipsis.
int smallestWidth(const QString& text, const QFont& font)
{
    // Taking the minimum keeps a short text from asking for more than it needs. "ab" asks only for
    // its own width, while a long name asks for the width of "WW…".
    return std::min(FitText::naturalWidth(text, font), FitText::naturalWidth(QStringLiteral("WW…"), font));
}

// QTextLayout breaks lines only at line separators; a text's own line breaks become those. The
// length stays the same, so positions in the layout are positions in the text.
QString layoutText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Lays `layout` out in lines of `width`; returns the height it takes.
qreal fill(QTextLayout& layout, qreal width)
{
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is raised to at least 1, so each line still gets a positive width when the
        // label has collapsed.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        // Each line starts where the previous one ended, so the returned y is the total height.
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void setUp(QTextLayout& layout, const QString& text, const QFont& font, Qt::Alignment alignment)
{
    layout.setText(layoutText(text));
    layout.setFont(font);
    // Only the horizontal part of the alignment reaches the layout. WrapLabel applies the vertical
    // part when painting.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // Lines break at word boundaries when they can, and inside a word only when a word is wider
    // than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
}

bool isCopy(QKeyEvent* event)
{
    return event->matches(QKeySequence::Copy);
}

} // namespace

namespace FitText {

QString elide(const QString& text, const QFont& font, int width, Qt::TextElideMode mode)
{
    // A text that fits by its fractional advance is returned unchanged, without going through
    // elidedText.
    if (QFontMetricsF(font).horizontalAdvance(text) <= width)
        return text;
    return QFontMetrics(font).elidedText(text, mode, std::max(0, width));
}

int naturalWidth(const QString& text, const QFont& font)
{
    // The width is rounded up, so an advance of 10.2 asks for 11 pixels.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QStringList wrap(const QString& text, const QFont& font, int width)
{
    QTextLayout layout;
    setUp(layout, text, font, Qt::AlignLeft);
    fill(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // layoutText keeps the length, so the line positions index the original text and each line
        // is cut from it.
        lines << text.mid(line.textStart(), line.textLength());
    }
    return lines;
}

} // namespace FitText

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    // The tooltip and the accessible name always hold the whole text, whatever part is shown.
    setToolTip(text);
    setAccessibleName(text);
    refit();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // The width asked for is the full text's width. The height comes from QLabel.
    return {FitText::naturalWidth(m_full, font()) + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {smallestWidth(m_full, font()) + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

bool ElidedLabel::event(QEvent* event)
{
    const bool done = QLabel::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
    return done;
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit()
{
    // Before the first layout the label has no width worth fitting to: show the whole text.
    const QString shown = width() > 0 && testAttribute(Qt::WA_Resized)
                              ? FitText::elide(m_full, font(), contentsRect().width() - 2 * margin(), m_mode)
                              : m_full;
    // Only a changed text is set, so repeated resizes at one width leave the label alone.
    if (shown != text())
        QLabel::setText(shown);
}

ElidedCheckBox::ElidedCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedCheckBox::setFullText(const QString& text)
{
    // A name set from outside stays; one that only repeated the old text follows the new.
    if (accessibleName().isEmpty() || accessibleName() == m_full)
        setAccessibleName(text);
    m_full = text;
    // Clearing m_shown makes refit set the text even when the new shortened text equals the old
    // one.
    m_shown.clear();
    refit();
    updateGeometry();
}

QSize ElidedCheckBox::sizeFor(const QString& text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    // Only the text's own size is measured here. The style adds the indicator, the spacing and the
    // margins around it.
    const QSize textSize(FitText::naturalWidth(text, font()), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, textSize, this);
}

QSize ElidedCheckBox::sizeHint() const
{
    return sizeFor(m_full);
}

QSize ElidedCheckBox::minimumSizeHint() const
{
    const QString few =
        FitText::naturalWidth(m_full, font()) <= smallestWidth(m_full, font()) ? m_full : QStringLiteral("WW…");
    return sizeFor(few);
}

bool ElidedCheckBox::event(QEvent* event)
{
    const bool done = QCheckBox::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
    return done;
}

void ElidedCheckBox::resizeEvent(QResizeEvent* event)
{
    QCheckBox::resizeEvent(event);
    refit();
}

void ElidedCheckBox::refit()
{
    // The room for the text: the width less what the box and its gap take.
    const QString probe = QStringLiteral("x");
    // Sizing a one-letter probe and subtracting its text width leaves what the indicator and
    // spacing take. For example, if "x" gives 30 with a text width of 7, a box 200 wide has 177
    // for text.
    const int room = width() - (sizeFor(probe).width() - FitText::naturalWidth(probe, font()));
    const QString shown =
        testAttribute(Qt::WA_Resized) ? FitText::elide(m_full, font(), std::max(0, room), Qt::ElideRight) : m_full;
    if (shown == m_shown)
        return;
    m_shown = shown;
    // "&" would otherwise mark a shortcut and vanish.
    setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The tooltip follows the text only if none was set from outside. It is the full text when
    // isElided holds and empty otherwise.
    if (toolTip().isEmpty() || toolTip() == m_full)
        setToolTip(isElided() ? m_full : QString());
}

void ElidedLabel::copyWhole(bool toSelection)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (toSelection) {
        // The copy to the selection clipboard happens only where the platform has one.
        if (clipboard->supportsSelection())
            clipboard->setText(m_full, QClipboard::Selection);
    } else {
        clipboard->setText(m_full);
    }
}

void ElidedLabel::keyPressEvent(QKeyEvent* event)
{
    // Copy takes the full text only while the label shows a shortened one. Otherwise QLabel copies
    // the selection itself.
    if (isElided() && hasSelectedText() && isCopy(event)) {
        copyWhole(false);
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ElidedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Part of a shortened text is not part of the command: a selection takes all of it.
    if (isElided() && hasSelectedText()) {
        // The shown text, ellipsis included, is highlighted whole, while the selection clipboard
        // gets the full text.
        setSelection(0, int(text().size()));
        copyWhole(true);
    }
}

void ElidedLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    if (isElided() && hasSelectedText()) {
        setSelection(0, int(text().size()));
        copyWhole(true);
    }
}

void ElidedLabel::contextMenuEvent(QContextMenuEvent* event)
{
    // A label that is not selectable by mouse keeps QLabel's own menu.
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setEnabled(hasSelectedText());
    // A shortened label copies its full text, and a whole one copies only what is selected.
    connect(copy, &QAction::triggered, this, [this] {
        if (isElided())
            copyWhole(false);
        else
            QApplication::clipboard()->setText(selectedText());
    });
    connect(menu.addAction(tr("Select All")), &QAction::triggered, this,
            [this] { setSelection(0, int(text().size())); });
    menu.exec(event->globalPos());
}

WrapLabel::WrapLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

WrapLabel::~WrapLabel() = default;

bool WrapLabel::selectable() const
{
    // Either kind of selectability enables Copy and Select All by key and by menu.
    return textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

const QTextLayout& WrapLabel::layoutAt(int width) const
{
    const int alignment = int(this->alignment());
    // The layout is rebuilt only when the width, text, font or alignment differs from the last
    // build, so sizing and painting at one width share it.
    if (!m_layout || m_layoutWidth != width || m_layoutText != text() || m_layoutFont != font() ||
        m_layoutAlignment != alignment) {
        m_layout = std::make_unique<QTextLayout>();
        setUp(*m_layout, text(), font(), this->alignment());
        fill(*m_layout, width);
        m_layoutWidth = width;
        m_layoutText = text();
        m_layoutFont = font();
        m_layoutAlignment = alignment;
    }
    return *m_layout;
}

int WrapLabel::textWidth() const
{
    return contentsRect().width() - 2 * margin();
}

int WrapLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return 0;
    const QMargins m = contentsMargins();
    // The layout width is what is left after the contents margins and the margin on both sides,
    // and it is never less than 1.
    const int inner = width - m.left() - m.right() - 2 * margin();
    const QTextLayout& layout = layoutAt(std::max(1, inner));
    return int(std::ceil(layout.boundingRect().height())) + m.top() + m.bottom() + 2 * margin();
}

QSize WrapLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int extra = m.left() + m.right() + 2 * margin();
    // Longer texts ask for a comfortable reading width, not for their length on one line.
    const int widest = QFontMetrics(font()).averageCharWidth() * 80;
    // The widest line at its natural width is measured, with each line break in the text ending a
    // line.
    int natural = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        natural = std::max(natural, FitText::naturalWidth(line, font()));
    const int width = std::min(natural, widest) + extra;
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = smallestWidth(text(), font()) + m.left() + m.right() + 2 * margin();
    // Once the label has been sized, the minimum height is the text's height at the current width,
    // so narrowing makes the label taller. Before that, the height is taken at the minimum width.
    return {width, heightForWidth(this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : width)};
}

QString WrapLabel::selectedText() const
{
    const int from = std::min(m_anchor, m_cursor);
    // Anchor and cursor may come in either order. The selection runs from the smaller one for the
    // distance between them.
    return text().mid(from, std::abs(m_cursor - m_anchor));
}

bool WrapLabel::event(QEvent* event)
{
    // QLabel would lay the text out itself (word wrap off, one line) and keep its own selection.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // A font or style change alters line widths and heights, so the layout asks again for the
        // label's size. The cached layout rebuilds itself when the font differs.
        updateGeometry();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void WrapLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // A scroll area lays its column out by size hints and can pass height-for-width over: claim the
    // height the text needs at this width, or the lines would be drawn over the next widget.
    const int needed = std::min(heightForWidth(width()), maximumHeight());
    // Only a changed height is set, so a resize at a steady width does not set it again.
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QTextLayout& layout = layoutAt(area.width());
    const qreal height = layout.boundingRect().height();
    qreal top = area.top();
    // The layout knows only the horizontal alignment, so the vertical alignment is applied here. A
    // text taller than the area stays at the top.
    if (alignment() & Qt::AlignVCenter)
        top += std::max<qreal>(0, (area.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max<qreal>(0, area.height() - height);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    QList<QTextLayout::FormatRange> selections;
    if (m_anchor != m_cursor) {
        // The selection is drawn as a format range over the layout, with highlight colours on the
        // characters between anchor and cursor.
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections << range;
    }
    layout.draw(&painter, QPointF(area.left(), top), selections);
}

int WrapLabel::positionAt(const QPoint& point) const
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QTextLayout& layout = layoutAt(area.width());
    const QPointF at = point - area.topLeft();
    if (layout.lineCount() == 0)
        return 0;
    // A point above the text maps to its start, and one below the last line maps to its end. A
    // point within a line maps to the nearest cursor position on that line.
    if (at.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (at.y() < line.y() + line.height())
            return line.xToCursor(at.x());
    }
    return int(text().size());
}

void WrapLabel::select(int anchor, int cursor)
{
    // Both ends are clamped to the text, so 12 on a 10-character text becomes 10.
    m_anchor = std::clamp(anchor, 0, int(text().size()));
    m_cursor = std::clamp(cursor, 0, int(text().size()));
    update();
}

void WrapLabel::copySelection(bool toSelection) const
{
    // An empty selection copies nothing and leaves the clipboard as it was.
    if (m_anchor == m_cursor)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    if (!toSelection)
        clipboard->setText(selectedText());
    else if (clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void WrapLabel::mousePressEvent(QMouseEvent* event)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse) || event->button() != Qt::LeftButton) {
        // Ignored events go on to the parent, so a label that is not selectable does not swallow
        // clicks.
        event->ignore();
        return;
    }
    const int at = positionAt(event->position().toPoint());
    select(at, at);
    event->accept();
}

void WrapLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse) || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // The anchor stays where the press landed, and only the cursor follows the mouse.
    select(m_anchor, positionAt(event->position().toPoint()));
    event->accept();
}

void WrapLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        event->ignore();
        return;
    }
    // A release copies only to the selection clipboard, not to the main one.
    copySelection(true);
    event->accept();
}

void WrapLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        event->ignore();
        return;
    }
    // A double click selects the whole text, not one word.
    select(0, int(text().size()));
    copySelection(true);
    event->accept();
}

void WrapLabel::keyPressEvent(QKeyEvent* event)
{
    if (selectable() && isCopy(event)) {
        copySelection(false);
        event->accept();
    } else if (selectable() && event->matches(QKeySequence::SelectAll)) {
        select(0, int(text().size()));
        event->accept();
    } else {
        // Other keys are ignored, so they reach the parent widget.
        event->ignore();
    }
}

void WrapLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (!selectable()) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setEnabled(m_anchor != m_cursor);
    connect(copy, &QAction::triggered, this, [this] { copySelection(false); });
    connect(menu.addAction(tr("Select All")), &QAction::triggered, this, [this] { select(0, int(text().size())); });
    menu.exec(event->globalPos());
}
