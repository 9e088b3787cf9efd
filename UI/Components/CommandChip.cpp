/*
 * A capsule row holding a terminal icon, the command in a middle-elided monospace label and a copy
 * button. The button hands the full stored text to a CopyFeedback, and the feedback's changed
 * signal re-runs showState, which swaps the copy icon for a green check and back.
 */
#include "CommandChip.h"

#include "CopyFeedback.h"
#include "FitText.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

CommandChip::CommandChip(const QString& text, QWidget* parent, const QString& subject)
    : GlassSurface(Shape::capsule, 0, parent)
    , m_text(text)
    , m_feedback(new CopyFeedback(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Glass::pillPaddingX, Glass::pillPaddingY, Glass::pillPaddingX, Glass::pillPaddingY);
    row->setSpacing(8);
    const QFont caption = Appearance::font(Appearance::TextStyle::caption);
    // The caption font's line height sets the size of both icons, so they match the command's
    // text.
    const int side = QFontMetrics(caption).height();

    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::icon(QStringLiteral("terminal"), GlassTheme::accent()).pixmap(side, side));
    row->addWidget(icon);

    // Shortened in the middle, so the start and the end of the command stay readable; a copy by
    // hand takes the whole command.
    m_label = new ElidedLabel(text, Qt::ElideMiddle, this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system fixed-width font at the caption's point size, so the command sits level with the
    // caption-sized text.
    mono.setPointSizeF(caption.pointSizeF());
    m_label->setFont(mono);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1);

    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setToolTip(tr("Copy command"));
    m_button->setAccessibleName(subject.isEmpty() ? tr("Copy command: %1").arg(text)
                                                  : tr("Copy command for %1: %2").arg(subject, text));
    m_button->setIconSize(QSize(side, side));
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button);
    // The copy uses m_text, not the label's text, so an elided display never shortens what is
    // copied; with m_feedback as context, the connection ends if the feedback object goes.
    connect(m_button, &QToolButton::clicked, m_feedback, [this] { m_feedback->copy(m_text); });
    connect(m_feedback, &CopyFeedback::changed, this, &CommandChip::showState);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Called once here so the button has its copy icon before any copy happens.
    showState();
}

bool CommandChip::isCopied() const
{
    return m_feedback->copied().has_value();
}

void CommandChip::showState()
{
    const bool copied = isCopied();
    m_button->setIcon(copied ? Symbols::icon(QStringLiteral("checkmark"), GlassTheme::green())
                             : Symbols::icon(QStringLiteral("doc.on.doc"), Appearance::secondary(palette())));
}
