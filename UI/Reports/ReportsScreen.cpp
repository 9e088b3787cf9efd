/*
 * Builds the Reports tab: an insights card, the daily-report action card, a state column driven by
 * ReportsViewModel, and then ReportsV2Section. Every changed() from the model makes render clear
 * the state column and rebuild it: an error banner, a saved-file banner, and then either the
 * preview or a placeholder. ReportsV2Section keeps its own flags and texts, asks the environment
 * for a V2 report or an AI summary, and re-renders on its changed signal and on configuration
 * changes. Asynchronous answers are checked through a QPointer first, so any that arrive after the
 * widget is gone are dropped.
 */
#include "ReportsScreen.h"

#include "Environment/AppEnvironment.h"
#include "Report/V2Report.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ScreenPage.h"
#include "UI/Today/InsightsCard.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// Gives `content` a vertical layout with no margins and the given spacing.
QVBoxLayout* column(QWidget* content, int spacing)
{
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

// Text shown as it is (Markdown source stays source), selectable, in a scroll area of at most
// `maxHeight` points.
QWidget* scrolledText(QLabel** text, int maxHeight, bool mono)
{
    // Horizontal scrolling is off, so the label wraps to the width of the scroll area. The label
    // is handed back through `text` for the caller to fill.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(maxHeight);
    *text = Labels::wrapping(QString(), TextStyle::callout, QFont::Normal, false);
    if (mono)
        (*text)->setFont(Labels::monospace(TextStyle::callout));
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    (*text)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(*text);
    return scroll;
}

// The scroll area hugs its text up to its maximum height.
void fitHeight(QWidget* scroll, QLabel* text)
{
    // Measures the label's height at the scroll area's width, or at 200 if the area is narrower.
    // For example, a text 150 high in an area capped at 320 gets a minimum of 154, while one 600
    // high stops at 320 and scrolls.
    text->adjustSize();
    const int wanted = text->heightForWidth(std::max(scroll->width(), 200));
    scroll->setMinimumHeight(std::min(scroll->maximumHeight(), std::max(wanted, 0) + 4));
}

} // namespace

ReportsScreen::ReportsScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_vm(env.reportsDir())
{
    setObjectName(QStringLiteral("screen-reports"));
    setAccessibleName(tr("Reports"));
    // The content is 900 wide minus the page padding on both sides.
    QVBoxLayout* c = ScreenPage::fill(this, 900 - 2 * ScreenPage::padding)->column();
    m_insights = new InsightsCard(env);
    c->addWidget(m_insights);
    c->addWidget(actionsCard());
    auto* state = new QWidget;
    // m_state is the column that render empties and refills on each change.
    m_state = column(state, 24);
    c->addWidget(state);
    c->addWidget(new ReportsV2Section(env));
    c->addStretch(1);
    // Every model change rebuilds the state. The first render shows the placeholder.
    connect(&m_vm, &ReportsViewModel::changed, this, &ReportsScreen::render);
    render();
}

// Reload refreshes only the insights card. The daily report is regenerated only from its button.
void ReportsScreen::reload()
{
    m_insights->load();
}

QWidget* ReportsScreen::actionsCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = column(content, 16);
    v->addWidget(Labels::titled(QStringLiteral("doc.text"), tr("Daily report"), TextStyle::headline, QFont::DemiBold));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    m_generate = CardParts::button(tr("Generate today's report"), QStringLiteral("play.fill"), true);
    m_generate->setObjectName(QStringLiteral("generateReport"));
    connect(m_generate, &QPushButton::clicked, this, [this] { m_vm.generate(m_env); });
    row->addWidget(m_generate);
    // Each save button is bound to a member-function pointer. The pointer is copied into the
    // lambda so the loop variable is not captured.
    const struct {
        const char* text;
        const char* symbol;
        void (ReportsViewModel::*save)();
    } saves[] = {{"Save Markdown", "square.and.arrow.down", &ReportsViewModel::saveMarkdown},
                 {"Save JSON", "curlybraces", &ReportsViewModel::saveJSON},
                 {"Save CSV", "tablecells", &ReportsViewModel::saveCSV}};
    for (const auto& s : saves) {
        QPushButton* b = CardParts::button(tr(s.text), QLatin1String(s.symbol));
        const auto save = s.save;
        connect(b, &QPushButton::clicked, this, [this, save] { (m_vm.*save)(); });
        m_saves << b;
        row->addWidget(b);
    }
    row->addStretch(1);
    v->addLayout(row);
    // One line, the path shortened in its middle: its ends say the most; the whole is the tooltip.
    QLabel* where =
        Labels::elided(tr("Saved to: ") + m_vm.reportsDir(), TextStyle::caption, QFont::Normal, Qt::ElideMiddle);
    where->setObjectName(QStringLiteral("savedTo"));
    // The full folder path is set when the card is built, from the model's reports folder.
    Appearance::markSecondary(where);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(where);
    return CardParts::box(content, 20, 16);
}

void ReportsScreen::render()
{
    const bool generating = m_vm.isGenerating();
    // The button is disabled while generating, so a second chain cannot be started from it.
    m_generate->setEnabled(!generating);
    m_generate->setText(generating ? tr("Generating…") : tr("Generate today's report"));
    // The save buttons appear only once a report exists. The summary used by CSV is set at the
    // same time.
    for (QPushButton* b : m_saves)
        b->setVisible(m_vm.report().has_value());

    // The banners from the previous state are removed before they are rebuilt.
    ScreenPage::clear(m_state);
    // The error and saved banners can show together, because a failed save keeps the path of the
    // previous successful one.
    if (m_vm.error()) {
        auto* banner = new QWidget;
        auto* h = new QHBoxLayout(banner);
        h->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(banner);
        icon->setPixmap(Symbols::icon(QStringLiteral("xmark.octagon"), GlassTheme::red()).pixmap(16, 16));
        h->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Labels::wrapping(*m_vm.error(), TextStyle::callout, QFont::Normal, false, banner);
        Labels::paint(text, GlassTheme::red());
        text->setObjectName(QStringLiteral("saveError"));
        text->setAccessibleName(text->text());
        h->addWidget(text, 1);
        m_state->addWidget(CardParts::box(banner, 20, 16));
    }
    if (m_vm.savedPath()) {
        auto* banner = new QWidget;
        auto* h = new QHBoxLayout(banner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* icon = new QLabel(banner);
        icon->setPixmap(Symbols::icon(QStringLiteral("checkmark.circle"), GlassTheme::green()).pixmap(16, 16));
        h->addWidget(icon);
        QLabel* text = Labels::text(tr("Saved: ") + QFileInfo(*m_vm.savedPath()).fileName(), TextStyle::callout);
        text->setObjectName(QStringLiteral("savedFile"));
        text->setAccessibleName(text->text());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(text);
        h->addStretch(1);
        QPushButton* reveal = CardParts::button(tr("Show in File Manager"), QStringLiteral("folder"));
        // Reveals the model's latest saved path, not the file named when this banner was built.
        connect(reveal, &QPushButton::clicked, this, [this] { m_vm.revealInFileManager(); });
        h->addWidget(reveal);
        m_state->addWidget(CardParts::box(banner, 20, 16, Glass::withOpacity(GlassTheme::green(), 0.18)));
    }
    if (m_vm.report()) {
        auto* preview = new QWidget;
        QVBoxLayout* v = column(preview, 8);
        v->addWidget(Labels::titled(QStringLiteral("eye"), tr("Preview"), TextStyle::headline, QFont::DemiBold));
        QLabel* text = nullptr;
        QWidget* scroll = scrolledText(&text, 480, true);
        text->setObjectName(QStringLiteral("reportPreview"));
        // An empty Markdown string shows a placeholder instead of a blank box.
        text->setText(m_vm.markdown().isEmpty() ? QStringLiteral("_(empty report)_") : m_vm.markdown());
        text->setAccessibleName(tr("Report preview"));
        v->addWidget(scroll);
        m_state->addWidget(CardParts::box(preview, 20, 16));
        // The preview is sized from the label's size hint, up to the 480 maximum of the scroll
        // area.
        scroll->setMinimumHeight(std::min(480, text->sizeHint().height() + 4));
    } else if (!m_vm.isGenerating()) {
        auto* empty = new QWidget;
        QVBoxLayout* v = column(empty, 8);
        v->setAlignment(Qt::AlignHCenter);
        auto* icon = new QLabel(empty);
        icon->setPixmap(Symbols::icon(QStringLiteral("doc.text.magnifyingglass"), GlassTheme::accent()).pixmap(36, 36));
        icon->setAlignment(Qt::AlignHCenter);
        v->addWidget(icon);
        QLabel* text = Labels::text(tr("Generate today's report to preview and export it."), TextStyle::callout,
                                    QFont::Normal, true);
        text->setAlignment(Qt::AlignHCenter);
        text->setAccessibleName(text->text());
        v->addWidget(text);
        m_state->addWidget(CardParts::box(empty, 20, 40));
    }
}

// Builds two cards: the V2 report card, with a preview hidden until a report arrives, and the AI
// summary card, which swaps its notes depending on whether a provider is set.
ReportsV2Section::ReportsV2Section(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("reportsV2"));
    QVBoxLayout* v = column(this, 24);

    auto* report = new QWidget;
    QVBoxLayout* r = column(report, 16);
    r->addWidget(Labels::titled(QStringLiteral("doc.text"), tr("Report V2"), TextStyle::title2, QFont::DemiBold));
    m_generate = CardParts::button(tr("Generate report V2"), QStringLiteral("wand.and.stars"), true);
    connect(m_generate, &QPushButton::clicked, this, &ReportsV2Section::generate);
    r->addWidget(m_generate, 0, Qt::AlignLeft);
    QWidget* scroll = scrolledText(&m_previewText, 320, true);
    m_previewText->setObjectName(QStringLiteral("v2Preview"));
    m_preview = CardParts::box(scroll, 12, 16);
    r->addWidget(m_preview);
    v->addWidget(CardParts::box(report, 20, 16));

    auto* ai = new QWidget;
    QVBoxLayout* a = column(ai, 16);
    a->addWidget(Labels::titled(QStringLiteral("sparkles"), tr("AI Summary"), TextStyle::title2, QFont::DemiBold));
    m_summarize = CardParts::button(tr("Summarize"), QStringLiteral("sparkles"));
    m_summarize->setObjectName(QStringLiteral("summarize"));
    connect(m_summarize, &QPushButton::clicked, this, &ReportsV2Section::summarize);
    a->addWidget(m_summarize, 0, Qt::AlignLeft);

    // Shown instead of the privacy line while the AI provider is disabled. render switches the
    // two.
    m_disabledNote = new QWidget(ai);
    m_disabledNote->setObjectName(QStringLiteral("aiOff"));
    auto* dn = new QHBoxLayout(m_disabledNote);
    dn->setContentsMargins(0, 0, 0, 0);
    dn->setSpacing(8);
    auto* shield = new QLabel(m_disabledNote);
    shield->setPixmap(
        Symbols::icon(QStringLiteral("exclamationmark.shield"), Appearance::secondary(palette())).pixmap(18, 18));
    dn->addWidget(shield, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* off = Labels::text(tr("AI is off"), TextStyle::body, QFont::DemiBold);
    off->setAccessibleName(off->text());
    texts->addWidget(off);
    texts->addWidget(
        Labels::wrapping(tr("Enable a provider in Settings. Note: only commit messages and the number of changed "
                            "files are sent to the selected provider — never source code."),
                         TextStyle::caption, QFont::Normal, true));
    dn->addLayout(texts, 1);
    a->addWidget(m_disabledNote);
    m_privacy =
        Labels::wrapping(tr("Sends commit messages and the number of changed files to the selected provider — never "
                            "source code."),
                         TextStyle::caption, QFont::Normal, true);
    a->addWidget(m_privacy);
    // In the text colour: it says why the summary the user asked for did not come.
    m_note = Labels::wrapping(QString(), TextStyle::caption, QFont::Normal, false);
    m_note->setObjectName(QStringLiteral("aiNote"));
    a->addWidget(m_note);
    QWidget* summaryScroll = scrolledText(&m_summaryText, 280, false);
    m_summaryText->setObjectName(QStringLiteral("aiSummary"));
    m_summaryText->setFont(Appearance::font(TextStyle::body));
    m_summaryBox = CardParts::box(summaryScroll, 12, 16);
    a->addWidget(m_summaryBox);
    v->addWidget(CardParts::box(ai, 20, 16));

    // Configuration changes re-render so that Summarize and the notes follow the provider setting.
    connect(&env, &AppEnvironment::configChanged, this, &ReportsV2Section::render);
    connect(this, &ReportsV2Section::changed, this, &ReportsV2Section::render);
    render();
}

void ReportsV2Section::generate()
{
    // The generating flag disables the button through render until the answer comes back.
    m_isGenerating = true;
    Q_EMIT changed();
    m_env.v2DailyReport([self = QPointer(this)](V2DailyReport report) {
        if (!self)
            return;
        self->m_reportMarkdown = V2Report::daily(report);
        self->m_isGenerating = false;
        Q_EMIT self->changed();
    });
}

void ReportsV2Section::summarize()
{
    // Returns at once while the provider is disabled, even when this is called directly rather
    // than from the button.
    if (m_env.config().ai.provider == AIPrefs::Provider::disabled)
        return;
    m_isSummarizing = true;
    // The previous summary and note are cleared before asking, so only the new outcome shows.
    m_aiNote.reset();
    m_aiSummary.reset();
    Q_EMIT changed();
    m_env.explainedAISummary(m_env.now(), [self = QPointer(this)](EnvQueries::AISummaryOutcome outcome) {
        if (!self)
            return;
        // A text becomes the summary. Otherwise the note gives the problem reported by the
        // outcome.
        if (outcome.text)
            self->m_aiSummary = std::move(outcome.text);
        else
            self->m_aiNote = tr("Could not generate the AI summary: %1").arg(outcome.problem);
        self->m_isSummarizing = false;
        Q_EMIT self->changed();
    });
}

void ReportsV2Section::render()
{
    m_generate->setEnabled(!m_isGenerating);
    m_generate->setText(m_isGenerating ? tr("Generating…") : tr("Generate report V2"));
    m_preview->setVisible(m_reportMarkdown.has_value());
    m_previewText->setText(m_reportMarkdown.value_or(QString()));
    // The label's parent is the scroll area's viewport and the viewport's parent is the scroll
    // area itself, so that is the widget fitHeight sizes.
    if (m_reportMarkdown)
        fitHeight(m_previewText->parentWidget()->parentWidget(), m_previewText);

    const bool off = m_env.config().ai.provider == AIPrefs::Provider::disabled;
    m_summarize->setEnabled(!off && !m_isSummarizing);
    m_summarize->setText(m_isSummarizing ? tr("Summarizing…") : tr("Summarize"));
    m_disabledNote->setVisible(off);
    m_privacy->setVisible(!off);
    m_note->setVisible(m_aiNote.has_value());
    m_note->setText(m_aiNote.value_or(QString()));
    m_note->setAccessibleName(m_note->text());
    m_summaryBox->setVisible(m_aiSummary.has_value());
    m_summaryText->setText(m_aiSummary.value_or(QString()));
    m_summaryText->setAccessibleName(tr("AI summary"));
    // The summary box is fitted like the preview, up to its 280 maximum.
    if (m_aiSummary)
        fitHeight(m_summaryText->parentWidget()->parentWidget(), m_summaryText);
}
