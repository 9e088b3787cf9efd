/*
 * Builds the Needs Attention page. The constructor lays out the header and an empty slot, connects
 * the model's groupsChanged to showGroups, draws once and starts a load. showGroups throws away
 * the previous content and rebuilds it from the model. It shows either an empty "All clear" state,
 * once a load has found nothing, or a GlassGroup holding one card per non-empty titled group.
 * group builds each card as a header with the status symbol, title and item count, followed by
 * divided rows. row puts the name and branch on the left and the status-coloured detail on the
 * right.
 */
#include "NeedsAttentionView.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Glyphs.h"
#include "Theme/Pills.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Appearance::TextStyle;

NeedsAttentionView::NeedsAttentionView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(920, 24, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-needsAttention"));
    setAccessibleName(tr("Needs Attention"));
    column()->addWidget(
        header(tr("Needs Attention"), tr("Repositories waiting on a safe action from you."), columnWidget()));
    m_slot = new QVBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_slot);
    connect(&m_vm, &NeedsAttentionViewModel::groupsChanged, this, &NeedsAttentionView::showGroups);
    // The first draw happens before any load has finished. didLoad is still false, so the cards
    // branch runs and draws an empty container instead of "All clear".
    showGroups();
    // The result comes back through groupsChanged, which calls showGroups again.
    reload();
}

void NeedsAttentionView::reload()
{
    m_vm.load(m_env);
}

void NeedsAttentionView::showGroups()
{
    // The old content is handed to dropContent before new content is built, and m_content is
    // reassigned on both branches.
    dropContent(m_slot, m_content);
    // didLoad is required because isAllClear is also true before the first reply.
    if (m_vm.didLoad() && m_vm.isAllClear()) {
        m_content = emptyState({.symbol = QStringLiteral("sparkles"),
                                .tint = GlassTheme::green(),
                                .title = Glyphs::withFallbacks(tr("All clear ✨")),
                                .titleStyle = TextStyle::title2,
                                .titleWeight = QFont::DemiBold,
                                .message = tr("No repository needs attention right now.")},
                               columnWidget());
    } else {
        auto* cards = new QWidget;
        auto* column = new QVBoxLayout(cards);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(24);
        for (const NeedsAttentionViewModel::TitledGroup& g : m_vm.titledGroups()) {
            // Groups with no items get no card.
            if (g.items.empty())
                continue;
            QWidget* card = group(g.title, g.status, g.items, cards);
            // The counts Today's tiles show under the same words, by the same rule.
            if (const QString n = FigureNotes::repositoriesWith(g.status); !n.isEmpty())
                FigureNotes::explain(card, n);
            column->addWidget(card);
        }
        m_content = new GlassGroup(16, cards, columnWidget());
    }
    m_content->setObjectName(QStringLiteral("content"));
    m_slot->addWidget(m_content);
}

QWidget* NeedsAttentionView::group(const QString& title, RepoStatus status, const std::vector<AttentionItem>& items,
                                   QWidget* parent)
{
    auto* card = new GlassCard(true, nullptr, parent);
    // The object name is built from the translated title, for example "group-Needs Push", so it
    // changes with the language.
    card->setObjectName(QStringLiteral("group-") + title);
    card->setAccessibleName(title);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    column->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(Labels::symbol(GlassTheme::symbol(status), GlassTheme::status(status), TextStyle::title3, card));
    head->addWidget(Labels::text(title, TextStyle::title3, QFont::DemiBold, false, card));
    // The count is the number of rows in the card, for example "3" for three repositories.
    auto* count = Labels::text(QString::number(items.size()), TextStyle::callout, QFont::Medium, true, card);
    count->setObjectName(QStringLiteral("count"));
    head->addWidget(count);
    head->addStretch(1);
    column->addLayout(head);
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    // Dividers go only between rows: three items give two dividers and none after the last.
    for (std::size_t i = 0; i < items.size(); ++i) {
        list->addWidget(row(items[i], status, card));
        if (i + 1 < items.size())
            list->addWidget(Labels::divider(0.14, card));
    }
    column->addLayout(list);
    return card;
}

QWidget* NeedsAttentionView::row(const AttentionItem& item, RepoStatus status, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("item"));
    // The accessible name joins name and detail, and adds ": reason" only when a reason exists.
    // Examples: "web 2 ahead", or "web scan failed: " followed by the error.
    line->setAccessibleName(item.name + QStringLiteral(" ") + item.detail +
                            (item.reason.isEmpty() ? QString() : QStringLiteral(": ") + item.reason));
    // classify sets a reason only for Cannot Scan items, so the rows of every other group have an
    // empty tooltip.
    line->setToolTip(item.reason);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(16);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = Labels::elided(item.name, TextStyle::headline, QFont::Normal, Qt::ElideRight, line);
    name->setObjectName(QStringLiteral("name"));
    names->addWidget(name);
    auto* branch = Labels::iconText(
        QStringLiteral("arrow.triangle.branch"), item.branch,
        Appearance::secondary(palette()), TextStyle::caption, line, QFont::Normal, 4, Qt::ElideRight);
    branch->setObjectName(QStringLiteral("branch"));
    // Finds the inner label named "text" inside the icon-and-text widget so that label is marked
    // secondary too.
    Appearance::markSecondary(branch->findChild<QLabel*>(QStringLiteral("text")));
    names->addWidget(branch);
    // Stretch factor 1 gives the name column the row's spare width.
    row->addLayout(names, 1);
    row->addSpacing(8);
    // The detail can name a path or a branch: it shares the row, shortened when the row is narrow.
    QLabel* detail = Labels::elided(item.detail, TextStyle::callout, QFont::Medium, Qt::ElideMiddle, line);
    detail->setObjectName(QStringLiteral("detail"));
    // The detail takes its group's status colour, so every row in a card shares one tint.
    Labels::paint(detail, GlassTheme::status(status));
    row->addWidget(detail);
    return line;
}
