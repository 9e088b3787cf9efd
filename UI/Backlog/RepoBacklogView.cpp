/*
 * Read-only page that draws the backlog model's lists as cards. The constructor routes the model's
 * changed signal to render and starts a load. Each render empties the body slot and builds it
 * again: nothing before the first load, an empty state when the load found nothing, and otherwise
 * one card for each non-empty list, in a fixed order, inside a glass group. section builds a card
 * with a heading of symbol, title and count, and a lazy column whose rows are made on demand.
 */
#include "RepoBacklogView.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using Appearance::TextStyle;

RepoBacklogView::RepoBacklogView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(tr("Repo Backlog"), tr("Where every repository stands — what is active, what needs cleaning up."), 24,
                 parent)
    , m_env(env)
    , m_body(new Slot(24))
{
    setObjectName(QStringLiteral("screen-repoBacklog"));
    setAccessibleName(tr("Repo Backlog"));
    column()->addWidget(m_body);
    // The connection is made before the first load, so a changed signal is caught even if the
    // environment answers at once.
    connect(&m_vm, &RepoBacklogViewModel::changed, this, &RepoBacklogView::render);
    reload();
}

void RepoBacklogView::reload()
{
    // No done callback is passed; drawing happens only through the model's changed signal.
    m_vm.load(m_env);
}

void RepoBacklogView::render()
{
    // Every render starts from an empty body, so redrawing never stacks old cards under new ones.
    QVBoxLayout* box = m_body->clear();
    // Until a load finishes, not even the empty state is shown.
    if (!m_vm.didLoad())
        return;
    if (m_vm.isEmpty()) {
        box->addWidget(new ::EmptyState(QStringLiteral("tray.full"), GlassTheme::accent(), tr("Backlog is empty."),
                                        title3Font(QFont::Medium),
                                        tr("Connect an account and run Sync to see the repositories grouped.")));
        return;
    }
    const auto& l = m_vm.lists();
    const QColor teal = QColor::fromRgbF(0.18f, 0.8f, 0.78f);
    auto* sections = new QWidget;
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // A list with no items gets no card at all, and a note is attached only when one is given.
    auto add = [&](const QString& title, const char* symbol, const QColor& tint, bool tinted,
                   const std::vector<RepoBacklogViewModel::Item>& items, const QString& note = {}) {
        if (items.empty())
            return;
        QWidget* card = section(title, QString::fromLatin1(symbol), tint, tinted, items);
        if (!note.isEmpty())
            FigureNotes::explain(card, note);
        column->addWidget(card);
    };
    // The sections follow this order, not the order of the model's lists. Only Needs Cleanup is
    // drawn tinted.
    add(tr("Active"), "bolt.heart", teal, false, l.active);
    add(tr("Needs Cleanup"), "wrench.and.screwdriver", GlassTheme::accent(), true, l.needsCleanup);
    add(tr("No Account Connected"), "person.crop.circle.badge.exclamationmark", GlassTheme::grey(), false, l.noAccount,
        FigureNotes::noAccountConnected());
    add(tr("Remote Only"), "cloud", teal, false, l.remoteOnly);
    add(tr("Stale"), "clock.badge.exclamationmark", GlassTheme::grey(), false, l.stale);
    add(tr("Local Only"), "internaldrive", GlassTheme::grey(), false, l.localOnly, FigureNotes::notOnGitHubAny());
    box->addWidget(new GlassGroup(16, sections));
}

QWidget* RepoBacklogView::section(const QString& title, const QString& symbol, const QColor& tint, bool tinted,
                                  const std::vector<RepoBacklogViewModel::Item>& items)
{
    auto* card = new GlassCard(tinted);
    card->setAccessibleName(title);
    auto* box = static_cast<QVBoxLayout*>(card->layout());
    box->setSpacing(16);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    // The section symbol is sized to the line height of the title font, so it lines up with the
    // heading.
    const int side = QFontMetrics(title3Font(QFont::DemiBold)).height();
    heading->addWidget(Labels::symbol(symbol, tint, side));
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(title3Font(QFont::DemiBold));
    heading->addWidget(titleLabel);
    auto* count = Labels::text(QString::number(items.size()), TextStyle::callout, QFont::Medium, true);
    count->setFont(Appearance::font(TextStyle::callout, QFont::Medium, true));
    heading->addWidget(count);
    heading->addStretch(1);
    box->addLayout(heading);

    auto* rows = new LazyColumn(0);
    const QColor secondary = Appearance::secondary(palette());
    // The lambda captures its own copy of the items. Rows may be built after this call returns and
    // after the model's lists have been replaced by a newer load.
    rows->setRows(int(items.size()), [items, secondary](int i) {
        const RepoBacklogViewModel::Item& item = items[std::size_t(i)];
        auto* row = new QWidget;
        auto* outer = new QVBoxLayout(row);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, 6, 0, 6);
        text->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(Labels::elided(item.name, TextStyle::headline, QFont::DemiBold, Qt::ElideRight));
        // The private and archived marks are sized to the caption2 line height.
        const int side = QFontMetrics(Appearance::font(TextStyle::caption2)).height();
        if (item.isPrivate)
            line->addWidget(Labels::symbol(QStringLiteral("lock.fill"), secondary, side));
        if (item.isArchived)
            line->addWidget(Labels::symbol(QStringLiteral("archivebox.fill"), secondary, side));
        line->addStretch(1);
        text->addLayout(line);
        // Middle elision keeps the start and the end of a long path visible.
        auto* detail = new ElidedLabel(item.detail, Qt::ElideMiddle);
        detail->setFont(Appearance::font(TextStyle::caption));
        Appearance::markSecondary(detail);
        text->addWidget(detail);
        outer->addLayout(text);
        // A divider is added below every row except the last; with three items, rows 0 and 1 get
        // one.
        if (std::size_t(i) + 1 < items.size())
            outer->addWidget(Labels::divider(0.1));
        row->setAccessibleName(item.name);
        return row;
    });
    box->addWidget(rows);
    return card;
}
