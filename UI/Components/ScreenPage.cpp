#include "ScreenPage.h"

#include "Labels.h"
#include "Theme/Glass.h"
#include "Util/Log.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// Out of sight and out of the widget tree now, deleted once the event under way is over.
void letGo(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The list screens have always drawn their heading a little smaller than the large title.
QFont listTitleFont()
{
    QFont f = Appearance::font(TextStyle::title2, QFont::Bold);
    f.setPointSizeF(f.pointSizeF() * 1.35);
    return f;
}

} // namespace

ScreenPage::ScreenPage(int maxWidth, int spacing, QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("page"));
    page->setAutoFillBackground(false);
    // The page is never wider than the view: with no horizontal scrolling, a page widened by one
    // over-wide child would cut off the right edge of everything on it. A set minimum width
    // overrides the one the content would impose.
    page->setMinimumWidth(1);
    page->installEventFilter(this);
    viewport()->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(padding, padding, padding, padding);
    m_columnWidget = new QWidget(page);
    m_columnWidget->setMaximumWidth(maxWidth);
    m_columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
    // The stretches share what the column, held at its maximum width, leaves over.
    centre->addStretch(1);
    centre->addWidget(m_columnWidget, 1000, Qt::AlignTop);
    centre->addStretch(1);
    setWidget(page);
}

bool ScreenPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) &&
        !m_fitCheckQueued) {
        m_fitCheckQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_fitCheckQueued = false;
            checkFit();
        });
    }
    return QScrollArea::eventFilter(watched, event);
}

void ScreenPage::checkFit()
{
    QWidget* page = widget();
    if (!page || !page->layout() || !isVisible())
        return;
    const int room = viewport()->width();
    const int need = page->layout()->minimumSize().width();
    if (need <= room || need == m_reportedNeed)
        return;
    m_reportedNeed = need;
    // The deepest widget that alone asks for more than the column has.
    QWidget* culprit = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->isVisibleTo(page) && w->minimumSizeHint().width() > room - 2 * padding &&
            (!culprit || culprit->isAncestorOf(w)))
            culprit = w;
    }
    QString what;
    if (culprit) {
        what = QString::fromLatin1(culprit->metaObject()->className()) + QLatin1Char(' ') + culprit->objectName() +
               QStringLiteral(" \"") + culprit->accessibleName().left(60) + QLatin1Char('"');
        if (auto* label = qobject_cast<QLabel*>(culprit))
            what += QStringLiteral(" text \"") + label->text().left(60) + QLatin1Char('"');
        // A row of pieces that need the room together: name them with what each asks for.
        for (QWidget* part : culprit->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (part->isVisibleTo(page))
                what += QStringLiteral(" [") + QString::fromLatin1(part->metaObject()->className()) + QLatin1Char(' ') +
                        part->objectName() + QLatin1Char(' ') + part->accessibleName().left(30) + QLatin1Char(' ') +
                        QString::number(part->minimumSizeHint().width()) + QLatin1Char(']');
    }
    QString screen = objectName();
    for (QWidget* up = parentWidget(); screen.isEmpty() && up; up = up->parentWidget())
        screen = up->objectName();
    qCWarning(Log::app).noquote() << "cut off:" << screen << "needs" << need << "px, its view has" << room
                                  << "px; widest:" << what;
}

ScreenPage::ScreenPage(const QString& title, const QString& subtitle, int spacing, QWidget* parent)
    : ScreenPage(920 - 2 * padding, spacing, parent)
{
    m_header = header(title, subtitle, m_columnWidget);
    m_title = m_header->findChild<QLabel*>(QStringLiteral("title"));
    m_title->setFont(listTitleFont());
    m_subtitle = m_header->findChild<QLabel*>(QStringLiteral("subtitle"));
    m_column->addWidget(m_header);
}

ScreenPage* ScreenPage::fill(QWidget* screen, int maxWidth, int spacing)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new ScreenPage(maxWidth, spacing, screen);
    outer->addWidget(page);
    return page;
}

QVBoxLayout* ScreenPage::header() const
{
    return m_header ? static_cast<QVBoxLayout*>(m_header->layout()) : nullptr;
}

QWidget* ScreenPage::header(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("header"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* heading = Labels::text(title, TextStyle::largeTitle, QFont::Bold, false, box);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAccessibleName(title);
    column->addWidget(heading);
    auto* sub = Labels::text(subtitle, TextStyle::callout, QFont::Normal, true, box);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    column->addWidget(sub);
    return box;
}

QWidget* ScreenPage::emptyState(const EmptyState& state, QWidget* parent)
{
    auto* card = new GlassSurface(GlassSurface::Shape::rounded, 20, parent);
    card->setObjectName(QStringLiteral("emptyState"));
    card->setAccessibleName(state.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(16);
    column->addWidget(Labels::symbol(state.symbol, state.tint, 44, card), 0, Qt::AlignHCenter);
    auto* title = Labels::text(state.title, state.titleStyle, state.titleWeight, false, card);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    if (!state.message.isEmpty()) {
        auto* message = Labels::text(state.message, TextStyle::callout, QFont::Normal, true, card);
        message->setObjectName(QStringLiteral("emptyMessage"));
        message->setWordWrap(true);
        message->setAlignment(state.messageAlignment);
        // The card's full width, so that the text wraps (if at all) to the card and not to itself.
        column->addWidget(message);
    }
    return card;
}

void ScreenPage::clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            letGo(w);
            delete item;
        } else if (QLayout* nested = item->layout()) {
            clear(nested);
            delete nested; // the item is the layout itself
        } else {
            delete item;
        }
    }
}

void ScreenPage::dropContent(QLayout* slot, QWidget*& content)
{
    if (!content)
        return;
    slot->removeWidget(content);
    letGo(content);
    content = nullptr;
}
