/*
 * Builds the journal tab: a toolbar with the date picker, a past-day note, the status text and the
 * Pre-fill and Save buttons, above four plain-text editors. Each editor's textChanged copies its
 * text straight into the matching JournalViewModel field. It also calls noteEdited, unless the
 * change came from render, so only the user's typing schedules an autosave. The model's changed
 * signal drives render, which copies the model back into the editors under the m_rendering flag
 * and makes them read-only while a load is under way.
 */
#include "JournalScreen.h"

#include "Environment/AppEnvironment.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/DateField.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ScreenPage.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// The name doubles as object name and accessible name; Tab moves the focus on instead of inserting
// a tab character.
QPlainTextEdit* textEditor(const QString& name, int minHeight, bool mono)
{
    auto* editor = new QPlainTextEdit;
    editor->setObjectName(name);
    editor->setAccessibleName(name);
    editor->setFont(mono ? Labels::monospace(TextStyle::callout) : Appearance::font(TextStyle::callout));
    editor->setMinimumHeight(minHeight);
    editor->setTabChangesFocus(true);
    return editor;
}

// Puts `text` into the editor only when it differs, so typing keeps its cursor.
void showText(QPlainTextEdit* editor, const QString& text)
{
    // Equal text also skips the textChanged that setPlainText would emit.
    if (editor->toPlainText() != text)
        editor->setPlainText(text);
}

} // namespace

JournalScreen::JournalScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_vm(env)
{
    setObjectName(QStringLiteral("screen-journal"));
    setAccessibleName(tr("Journal"));
    // The column is 820 wide less the page padding on both sides.
    QVBoxLayout* column = ScreenPage::fill(this, 820 - 2 * ScreenPage::padding)->column();
    column->addWidget(toolbar());

    // The generated summary, on an accent-tinted card.
    auto* summaryCard = new QWidget;
    auto* sv = new QVBoxLayout(summaryCard);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(8);
    sv->addWidget(Labels::titled(QStringLiteral("wand.and.stars"), tr("Generated summary"), TextStyle::headline,
                                 QFont::DemiBold));
    m_summary = textEditor(tr("Generated summary"), 100, true);
    // The model field is copied on every change, render-driven ones included, so it always mirrors
    // the editor; only the user's changes mark it edited.
    connect(m_summary, &QPlainTextEdit::textChanged, this, [this] {
        m_vm.generatedSummary = m_summary->toPlainText();
        if (!m_rendering)
            m_vm.noteEdited();
    });
    sv->addWidget(m_summary);
    // The summary card is tinted with the accent colour at 0.15 opacity, setting it apart from the
    // three plain editor cards.
    column->addWidget(CardParts::box(summaryCard, 20, 16, Glass::withOpacity(GlassTheme::accent(), 0.15)));

    // editorCard fills m_notes, m_blockers and m_tomorrow through the pointer passed in; render
    // uses all four editors, so they must exist before the first render below.
    column->addWidget(editorCard(tr("Notes"), QStringLiteral("note.text"), tr("What did you work on today?"),
                                 &m_vm.manualNotes, &m_notes));
    column->addWidget(editorCard(tr("Blockers"), QStringLiteral("exclamationmark.octagon"),
                                 tr("Anything blocking you?"), &m_vm.blockers, &m_blockers));
    column->addWidget(editorCard(tr("Tomorrow"), QStringLiteral("arrow.right.circle"), tr("Plan for tomorrow…"),
                                 &m_vm.tomorrowNotes, &m_tomorrow));
    column->addStretch(1);

    // Rendering first shows the empty fields; load then emits changed with isLoading set, which
    // locks the editors until the entry arrives.
    connect(&m_vm, &JournalViewModel::changed, this, &JournalScreen::render);
    render();
    m_vm.load();
}

QWidget* JournalScreen::toolbar()
{
    auto* bar = new QWidget;
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    m_date = new DateField(bar);
    m_date->setObjectName(QStringLiteral("journalDate"));
    m_date->setAccessibleName(tr("Date"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Set before the dateChanged connection below, so this initial date does not trigger
    // selectDay.
    m_date->setDate(m_vm.selectedDate.toLocalTime().date());
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate day) {
        // Midday of the chosen local day: its key is that day whatever the offset.
        m_vm.selectDay(QDateTime(day, QTime(12, 0)));
    });
    h->addWidget(m_date);
    m_pastDay = Labels::text(tr("Viewing past day"), TextStyle::caption, QFont::Normal, true, bar);
    m_pastDay->setAccessibleName(m_pastDay->text());
    h->addWidget(m_pastDay);
    h->addStretch(1);
    m_status = Labels::text(QString(), TextStyle::caption, QFont::Normal, true, bar);
    m_status->setObjectName(QStringLiteral("journalStatus"));
    h->addWidget(m_status);
    auto* prefill = new QPushButton(Symbols::icon(QStringLiteral("sparkles")), tr("Pre-fill from activity"), bar);
    prefill->setAccessibleName(prefill->text());
    Glass::glassButton(prefill);
    // Pre-fill only replaces the summary in the model; render then shows it without marking an
    // edit.
    connect(prefill, &QPushButton::clicked, this, [this] { m_vm.prefill(); });
    h->addWidget(prefill);
    auto* save = new QPushButton(Symbols::icon(QStringLiteral("checkmark"), Qt::white), tr("Save"), bar);
    save->setAccessibleName(save->text());
    Glass::glassProminentButton(save);
    // Save writes the entry even when nothing was edited, unlike the autosave path.
    connect(save, &QPushButton::clicked, this, [this] { m_vm.save(); });
    h->addWidget(save);
    return CardParts::box(bar, 20, 16);
}

// `field` points into m_vm, a member of this screen, so the lambda's pointer stays valid for as
// long as the editor lives.
QWidget* JournalScreen::editorCard(const QString& title, const QString& symbol, const QString& placeholder,
                                   QString* field, QPlainTextEdit** editor)
{
    auto* card = new QWidget;
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(Labels::titled(symbol, title, TextStyle::headline, QFont::DemiBold));
    *editor = textEditor(title, 90, false);
    (*editor)->setPlaceholderText(placeholder);
    // The lambda captures this local copy of the editor pointer rather than the pointer-to-pointer
    // argument.
    QPlainTextEdit* e = *editor;
    connect(e, &QPlainTextEdit::textChanged, this, [this, e, field] {
        *field = e->toPlainText();
        if (!m_rendering)
            m_vm.noteEdited();
    });
    v->addWidget(e);
    return CardParts::box(card, 20, 16);
}

void JournalScreen::render()
{
    // The past-day note shows whenever the selected day's key differs from today's.
    m_pastDay->setVisible(!m_vm.isToday());
    m_status->setText(m_vm.statusMessage.value_or(QString()));
    m_status->setAccessibleName(m_status->text());
    // The status line is hidden rather than left blank while the model has no message.
    m_status->setVisible(m_vm.statusMessage.has_value());
    // Text put in from the store or a pre-fill is not an edit of the user's.
    m_rendering = true;
    showText(m_summary, m_vm.generatedSummary);
    showText(m_notes, m_vm.manualNotes);
    showText(m_blockers, m_vm.blockers);
    showText(m_tomorrow, m_vm.tomorrowNotes);
    m_rendering = false;
    // Typing into a day whose entry has not arrived would be overwritten by it.
    for (QPlainTextEdit* editor : {m_summary, m_notes, m_blockers, m_tomorrow})
        editor->setReadOnly(m_vm.isLoading);
}
