/*
 * Shows a GitHub sync card whose body is rebuilt from an alignment summary fetched through the app
 * environment. The constructor lays out a fixed heading and an empty body, then renders the
 * loading row. load runs on each non-spontaneous show or when the holder calls it; it asks the
 * environment for the alignment and, in the callback, stores it, counts configured and connected
 * accounts, re-renders and emits loaded. render clears the body and rebuilds it: a busy row before
 * the first answer, otherwise four metric rows, a divider and the accounts row.
 */
#include "TodayGitHubSection.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ScreenPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

using Appearance::TextStyle;

TodayGitHubSection::TodayGitHubSection(AppEnvironment& env, QWidget* parent)
    : GlassCard(false, nullptr, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("gitHubSection"));
    setAccessibleName(tr("GitHub sync"));
    // The cast takes the layout GlassCard was built with to be a vertical box; the heading and the
    // body are its only two items.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(16);
    column->addWidget(
        Labels::heading(QStringLiteral("arrow.triangle.2.circlepath"), tr("GitHub sync"), TextStyle::title3, this));
    m_body = new QWidget(this);
    auto* box = new QVBoxLayout(m_body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    column->addWidget(m_body);
    // No answer has arrived yet, so m_alignment is empty and this first render shows the loading
    // row.
    render();
}

void TodayGitHubSection::showEvent(QShowEvent* event)
{
    GlassCard::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised, so only
    // shows the application itself triggers fetch again.
    if (!event->spontaneous())
        load();
}

void TodayGitHubSection::load()
{
    // The answer can arrive after the section is destroyed; the guarded pointer is then null and
    // the callback returns without touching the section.
    QPointer<TodayGitHubSection> self(this);
    m_env.alignment([self](AlignmentSummary alignment) {
        if (!self)
            return;
        self->m_alignment = alignment;
        // The accounts are read from the configuration when the answer arrives, not when it was
        // requested.
        const std::vector<GitHubAccount>& accounts = self->m_env.config().accounts;
        self->m_totalAccounts = qint64(accounts.size());
        // Only accounts whose status is connected count; three configured accounts with one
        // connected read "1/3" in the accounts row.
        self->m_connectedAccounts = std::count_if(accounts.begin(), accounts.end(), [](const GitHubAccount& a) {
            return a.status == GitHubAccount::Status::connected;
        });
        self->render();
        Q_EMIT self->loaded();
    });
}

// Builds one row: symbol, title, stretch, then the number at the trailing edge, with the
// Labels::text flag set only for values below 1, so zero and positive counts are styled apart.
QWidget* TodayGitHubSection::metric(const QString& title, qint64 value, const QString& symbol, const QColor& tint)
{
    auto* row = new QWidget(m_body);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    box->addWidget(Labels::symbol(symbol, tint, TextStyle::callout, row));
    box->addWidget(Labels::text(title, TextStyle::callout, QFont::Normal, false, row));
    box->addStretch(1);
    auto* number = Labels::text(QString::number(value), TextStyle::callout, QFont::Normal, value < 1, row);
    number->setObjectName(QStringLiteral("value"));
    box->addWidget(number);
    // Title and number share one accessible name, so a screen reader reads the row as one
    // statement.
    row->setAccessibleName(title + QStringLiteral(": ") + QString::number(value));
    return row;
}

void TodayGitHubSection::render()
{
    auto* box = static_cast<QVBoxLayout*>(m_body->layout());
    // The body is emptied before each rebuild; without this every load would append another set of
    // rows.
    ScreenPage::clear(box);
    if (!m_alignment) {
        auto* row = new QWidget(m_body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new BusyIndicator(14, row));
        line->addWidget(Labels::text(tr("Loading alignment…"), TextStyle::callout, QFont::Normal, true, row));
        line->addStretch(1);
        box->addWidget(row);
        return;
    }
    const AlignmentSummary& a = *m_alignment;
    // Attaches a figure note to a row and returns the row, so each metric is built, explained and
    // added in one expression.
    const auto explained = [](QWidget* row, const QString& note) {
        FigureNotes::explain(row, note);
        return row;
    };
    box->addWidget(explained(
        metric(tr("Commits pushed today"), a.pushedCommitsToday, QStringLiteral("arrow.up.circle"), GlassTheme::blue()),
        FigureNotes::pushedCommitsToday()));
    box->addWidget(explained(
        metric(tr("Local only (today)"), a.localOnlyCommitsToday, QStringLiteral("internaldrive"), GlassTheme::grey()),
        FigureNotes::localOnlyCommitsToday()));
    box->addWidget(
        explained(metric(tr("Needs pull"), a.needsPull, QStringLiteral("arrow.down.circle"), GlassTheme::purple()),
                  FigureNotes::behindOnlyRepositories()));
    box->addWidget(explained(metric(tr("No upstream"), a.noUpstream, QStringLiteral("link.badge.plus"),
                                    GlassTheme::syncStatus(SyncStateStatus::noUpstream)),
                             FigureNotes::noUpstreamRepositories()));
    box->addWidget(Labels::divider(0.25, m_body));

    auto* accounts = new QWidget(m_body);
    accounts->setObjectName(QStringLiteral("accountsRow"));
    auto* row = new QHBoxLayout(accounts);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The icon is green once at least one account is connected, otherwise the palette's secondary
    // colour; the same colour is stored in the "tint" property so it can be read back from the
    // widget.
    const QColor tint = m_connectedAccounts >= 1 ? GlassTheme::green() : Appearance::secondary(palette());
    auto* icon = Labels::symbol(QStringLiteral("person.crop.circle"), tint, TextStyle::callout, accounts);
    icon->setObjectName(QStringLiteral("accountsSymbol"));
    icon->setProperty("tint", tint);
    row->addWidget(icon);
    row->addWidget(Labels::text(tr("Connected accounts"), TextStyle::callout, QFont::Normal, false, accounts));
    row->addStretch(1);
    // Connected over configured; with no accounts configured it reads "0/0".
    const QString ratio = QStringLiteral("%1/%2").arg(m_connectedAccounts).arg(m_totalAccounts);
    auto* value = Labels::text(ratio, TextStyle::callout, QFont::Normal, true, accounts);
    value->setObjectName(QStringLiteral("value"));
    row->addWidget(value);
    accounts->setAccessibleName(tr("Connected accounts") + QStringLiteral(": ") + ratio);
    box->addWidget(accounts);
}
