/*
 * Holds the shared parts of the list screens: a title font, a replaceable Slot, an empty-state
 * card, a filter chip and a lazily filled column. LazyColumn's setRows resets the column and makes
 * the first batch. fillIfNear then queues a check for the next event-loop pass and adds a batch
 * each time the column's end lies within two viewport heights of the view's top. showEvent finds
 * the nearest enclosing scroll area and hooks its scroll bar, so scrolling and resizing keep the
 * fill going. makeMore threads each new row into the Tab order after the last focusable widget of
 * the rows before it.
 */
#include "ListParts.h"

#include "AccessibleRoles.h"
#include "FocusOrder.h"
#include "Labels.h"
#include "ScreenPage.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using Appearance::TextStyle;

QFont title3Font(QFont::Weight weight)
{
    QFont f = Appearance::font(TextStyle::body, weight);
    // For example, a 13-point body font gives a 16.25-point title.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    return f;
}

Slot::Slot(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_box(new QVBoxLayout(this))
{
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(spacing);
}

QVBoxLayout* Slot::clear()
{
    ScreenPage::clear(m_box);
    return m_box;
}

EmptyState::EmptyState(const QString& symbol, const QColor& color, const QString& title, QFont titleFont,
                       const QString& message, QWidget* buttons, QWidget* parent)
    : GlassSurface(Shape::rounded, 20, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(40, 40, 40, 40);
    box->setSpacing(16);
    box->setAlignment(Qt::AlignHCenter);
    box->addWidget(Labels::symbol(symbol, color, 44, this), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, this);
    heading->setFont(titleFont);
    heading->setAlignment(Qt::AlignCenter);
    box->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = Labels::text(message, TextStyle::callout, QFont::Normal, true, this);
    // Rich text renders the message's inline code markup instead of showing its tags.
    text->setTextFormat(Qt::RichText); // the messages carry at most an inline code word
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // Wrapped text gets no width of its own in a centring layout: give it its natural width, 480 at most.
    text->setMinimumWidth(std::min(480, text->fontMetrics().horizontalAdvance(message) + 8));
    text->setMaximumWidth(480);
    box->addWidget(text, 0, Qt::AlignHCenter);
    if (buttons)
        box->addWidget(buttons, 0, Qt::AlignHCenter);
    setAccessibleName(title);
}

ChipButton::ChipButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFont(Appearance::font(TextStyle::caption, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleRoles::choice(this);
}

void ChipButton::setChosen(bool chosen)
{
    // An unchanged state costs no repaint.
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    // setChecked mirrors the choice for assistive technology; because nextCheckState does nothing,
    // a click never flips the chip by itself.
    setChecked(chosen);
    update();
}

QSize ChipButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The chip is its text width plus the pill padding on both sides, and one line high plus the
    // padding above and below.
    return {fm.horizontalAdvance(text()) + 2 * Glass::pillPaddingX, fm.height() + 2 * Glass::pillPaddingY};
}

QColor ChipButton::ink() const
{
    // The accent alone is too faint on its own wash: the shade of it that reads there.
    return m_chosen ? Appearance::pillText(palette(), GlassTheme::accent(), Glass::pillTintOpacity)
                    : Appearance::secondary(palette());
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel antialiased edge inside the widget and off its
    // clipped border.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const std::optional<QColor> tint =
        m_chosen ? Glass::withOpacity(GlassTheme::accent(), Glass::pillTintOpacity) : std::nullopt;
    Glass::paintSurface(p, Glass::capsule(r), tint, palette());
    p.setPen(ink());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    // The focus ring is drawn over the finished chip in the palette's highlight colour.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Glass::capsule(r));
    }
}

LazyColumn::LazyColumn(int spacing, QWidget* parent, int batch)
    : QWidget(parent)
    , m_box(new QVBoxLayout(this))
    , m_batch(std::max(1, batch))
{
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(spacing);
}

void LazyColumn::setRows(int count, Make make)
{
    // Later, not now: a row's own control may be what changed the list.
    ScreenPage::clear(m_box);
    m_make = std::move(make);
    m_count = count;
    m_made = 0;
    makeMore(m_batch);
    // The first batch may not reach the bottom of the view; this queues a look at whether more is
    // needed.
    fillIfNear();
}

void LazyColumn::makeAll()
{
    // makeMore asks for exactly the rows still missing; when all are made the count is 0 and
    // nothing happens.
    makeMore(m_count - m_made);
}

void LazyColumn::makeMore(int n)
{
    // The end is clamped to the count, e.g. count 40, made 32, n 16 gives an end of 40, so only 8
    // rows are made.
    const int end = std::min(m_count, m_made + n);
    // Rows made after the parts below the column (a later card, the footer) are reached by Tab
    // right after the rows above them, where they are read.
    QWidget* anchor = nullptr;
    // This searches back through the rows already made for the last focusable widget; with no rows
    // yet the anchor stays null.
    for (int i = m_made - 1; i >= 0 && !anchor; --i)
        anchor = FocusOrder::lastWithin(m_box->itemAt(i)->widget());
    for (; m_made < end; ++m_made) {
        QWidget* row = m_make(m_made);
        m_box->addWidget(row);
        // placeAfter returns the next anchor, so each new row is chained after the one just
        // placed.
        anchor = FocusOrder::placeAfter(anchor, row);
    }
}

void LazyColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The scroll area is looked for when the column is shown, because only then does it surely sit
    // inside its final parents.
    watchScroll();
    fillIfNear();
}

void LazyColumn::watchScroll()
{
    // Hooking the scroll bar only once keeps the connections from doubling; m_watched is a
    // QPointer, so it goes null if the area is destroyed, and the next search starts afresh.
    if (m_watched)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            m_watched = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::fillIfNear);
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyColumn::fillIfNear);
            return;
        }
    }
}

void LazyColumn::fillIfNear()
{
    // Layouts settle in the event loop: look again once they have.
    if (m_fillQueued || m_made >= m_count || !isVisible())
        return;
    m_fillQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_fillQueued = false;
        if (m_made >= m_count || !isVisible())
            return;
        // With no enclosing scroll area, the window serves as the view.
        QWidget* viewport = m_watched ? m_watched->viewport() : window();
        // Both points are mapped into the window, so the difference is the column's bottom edge
        // measured from the view's top, e.g. 900 against a 600-high view is under 1200 and another
        // batch is made.
        const int bottom =
            mapTo(viewport->window(), QPoint(0, height())).y() - viewport->mapTo(viewport->window(), QPoint(0, 0)).y();
        if (bottom < 2 * viewport->height()) {
            makeMore(m_batch);
            // The new rows only get their sizes later, so the check is queued again rather than
            // measured at once.
            fillIfNear();
        }
    });
}
