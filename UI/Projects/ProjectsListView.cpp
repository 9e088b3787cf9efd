/*
 * Builds the Projects screen from one view model, m_vm: an empty-state panel, a search card with
 * filter chips, a column of repository cards and a no-match label. Typing, the clear button and
 * the chips only change the model's search or filter. The model's signals then call render, which
 * chooses between the empty state and the controls, or renderCards, which refreshes the chip
 * states, the subtitle count and the card rows. Activating a card emits openProject, and the
 * constructor forwards that to the callback given to setOpenProject. The constructor renders once
 * before it starts the first load.
 */
#include "ProjectsListView.h"

#include "Environment/AppEnvironment.h"
#include "Report/Aggregator.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/BranchText.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RovingFocus.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// A card that reports a click or Return/Space as one activation: a button to assistive technology.
class ProjectCard : public GlassCard, public Activatable {
public:
    // `activate` runs once per activation, whether from a click, a key or the Activatable
    // interface. Strong focus lets Tab reach the card so its key handler can see Return and Space.
    ProjectCard(std::function<void()> activate, QWidget* parent = nullptr)
        : GlassCard(false, nullptr, parent)
        , m_activate(std::move(activate))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    void activate() override { m_activate(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Fires on release and only while the pointer is still inside the card, so a press dragged
        // off the card does not open it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_activate();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return, Enter and Space activate the card. Every other key goes on to GlassCard's own
        // handling, so the card does not swallow it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            m_activate();
        else
            GlassCard::keyPressEvent(event);
    }

private:
    std::function<void()> m_activate;
};

} // namespace

// The column holds, in order, the empty state, the controls, the cards and the no-match label.
// render and renderCards decide which of them are visible.
ProjectsListView::ProjectsListView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(tr("Projects"), QString(), 8, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-projects"));
    setAccessibleName(tr("Projects"));
    header()->setContentsMargins(0, 0, 0, 8);

    m_empty =
        new ::EmptyState(QStringLiteral("folder.badge.plus"), GlassTheme::accent(), tr("No repositories tracked yet."),
                         title3Font(QFont::Medium), tr("Add folders in Settings to get started."));
    column()->addWidget(m_empty);

    m_controls = new QWidget;
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 8);
    controls->setSpacing(8);
    auto* searchCard = new GlassSurface(GlassSurface::Shape::rounded, 20);
    searchCard->setField(true);
    auto* searchRow = new QHBoxLayout(searchCard);
    searchRow->setContentsMargins(24, 24, 24, 24); // 8 inside the card's own 16
    searchRow->setSpacing(8);
    // The magnifying-glass symbol is one line of the view's font tall, so it lines up with the
    // search text.
    const int side = QFontMetrics(font()).height();
    searchRow->addWidget(Labels::symbol(QStringLiteral("magnifyingglass"), Appearance::secondary(palette()), side));
    m_searchField = new QLineEdit;
    m_searchField->setFrame(false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_searchField->setPlaceholderText(tr("Search by name, path or category…"));
    m_searchField->setAccessibleName(tr("Search projects"));
    searchRow->addWidget(m_searchField, 1);
    m_clear = new QToolButton;
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill"), Appearance::secondary(palette())));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setToolTip(tr("Clear search"));
    // The clear button starts hidden. The searchChanged handler shows it whenever the model's
    // search is non-empty.
    m_clear->hide();
    searchRow->addWidget(m_clear);
    controls->addWidget(searchCard);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    // One chip per ProjectFilter name, in EnumTraits order. fromRawValue is dereferenced without a
    // check, so every listed name must convert back to a filter.
    for (const auto& name : EnumTraits<ProjectFilter>::names) {
        const ProjectFilter filter = *fromRawValue<ProjectFilter>(name);
        auto* chip = new ChipButton(ProjectsListViewModel::title(filter));
        // A click only sets the model's filter. The chip is shown as chosen later, in renderCards,
        // after filterChanged.
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { m_vm.setFilter(filter); });
        chipRow->addWidget(chip);
        m_chips.push_back(chip);
    }
    chipRow->addStretch(1);
    controls->addLayout(chipRow);
    // One Tab stop, the arrows choosing, as any row of choices.
    (new RovingFocus(this, nullptr, true))->setItems(QList<QWidget*>(m_chips.begin(), m_chips.end()));
    column()->addWidget(m_controls);

    // Spacing 8. renderCards gives it a row count and a factory that builds the card for row i.
    m_cards = new LazyColumn(8);
    column()->addWidget(m_cards);
    m_noMatch =
        Labels::text(tr("No repository matches this search or filter."), TextStyle::callout, QFont::Normal, true);
    m_noMatch->setContentsMargins(0, 16, 0, 16);
    column()->addWidget(m_noMatch);

    connect(m_searchField, &QLineEdit::textChanged, &m_vm, &ProjectsListViewModel::setSearch);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_vm.setSearch(QString()); });
    // Text always flows from the field to the model. The model's search is written back only when
    // it differs from the field. That happens when the clear button changed it, and the check
    // avoids resetting text the user is typing.
    connect(&m_vm, &ProjectsListViewModel::searchChanged, this, [this] {
        if (m_searchField->text() != m_vm.search())
            m_searchField->setText(m_vm.search());
        m_clear->setVisible(!m_vm.search().isEmpty());
        renderCards();
    });
    // A filter change only rebuilds the cards. A change to the items or to the loading flag goes
    // through render, which also decides whether to show the empty state.
    connect(&m_vm, &ProjectsListViewModel::filterChanged, this, &ProjectsListView::renderCards);
    connect(&m_vm, &ProjectsListViewModel::itemsChanged, this, &ProjectsListView::render);
    connect(&m_vm, &ProjectsListViewModel::isLoadingChanged, this, &ProjectsListView::render);
    // The signal may have other listeners. This connection also passes the id to m_open, and does
    // nothing while m_open is unset.
    connect(this, &ProjectsListView::openProject, this, [this](const QString& id) {
        if (m_open)
            m_open(id);
    });
    // Render first so the widgets start in a consistent state, then ask the model to load through
    // the environment.
    render();
    reload();
}

void ProjectsListView::reload()
{
    m_vm.load(m_env);
}

QString ProjectsListView::lastActivityText(const std::optional<QDateTime>& lastActivity, const QDateTime& now)
{
    return lastActivity ? RelativeTime::named(*lastActivity, now) : tr("no activity yet");
}

void ProjectsListView::render()
{
    // Shows the empty state only when there are no items and loading has finished. During the
    // first load the controls stay up instead of the "no repositories" message.
    const bool empty = m_vm.items().empty() && !m_vm.isLoading();
    m_empty->setVisible(empty);
    m_controls->setVisible(!empty);
    m_cards->setVisible(!empty);
    renderCards();
}

void ProjectsListView::renderCards()
{
    // A chip counts as chosen when its text equals the title of the current filter.
    for (ChipButton* chip : m_chips)
        chip->setChosen(chip->text() == ProjectsListViewModel::title(m_vm.filter()));
    // m_shown keeps what filteredItems returned. The row factory below reads it by index, so it is
    // refreshed on every rebuild, before setRows.
    m_shown = m_vm.filteredItems();
    // The subtitle gives the shown count over the total, with the noun pluralised by the total,
    // for example 3 shown out of 10 repositories.
    subtitleLabel()->setText(
        tr("%1 of %2.")
            .arg(QString::number(qint64(m_shown.size())),
                 Plural::count(qint64(m_vm.items().size()), tr("repository"), tr("repositories"))));
    const bool empty = m_vm.items().empty() && !m_vm.isLoading();
    // "No match" appears only when there are items, or a load is running, and the search and
    // filter leave none of them.
    m_noMatch->setVisible(!empty && m_shown.empty());
    // While the empty state is up there are no rows. Otherwise row i is built from m_shown[i].
    m_cards->setRows(empty ? 0 : int(m_shown.size()), [this](int i) { return card(*m_shown[std::size_t(i)]); });
}

QWidget* ProjectsListView::pill(RepoStatus status, const ProjectListItem& item)
{
    // This list judges today's activity by the last commit alone, where Today, Activity and the
    // detail also count work time: its two pills say so, so that a repository worked on without a
    // commit is not called inactive here and active there.
    if (status == RepoStatus::activeToday || status == RepoStatus::inactive) {
        // activeToday reads "Committed today" and inactive reads "No commit today". Both keep the
        // status's own symbol and colour.
        const bool committed = status == RepoStatus::activeToday;
        return new GlassPill(committed ? tr("Committed today") : tr("No commit today"), GlassTheme::symbol(status),
                             GlassTheme::status(status));
    }
    // Every other status uses a StatusPill. The flag is true only when a snapshot exists and it
    // lacks an upstream.
    auto* pill = new StatusPill(status, item.snapshot && item.snapshot->lacksUpstream());
    // An error pill carries the snapshot's error text as its reason, but only when there is both a
    // snapshot and an error.
    if (status == RepoStatus::error && item.snapshot && item.snapshot->error)
        pill->setReason(*item.snapshot->error);
    return pill;
}

QWidget* ProjectsListView::card(const ProjectListItem& item)
{
    const QString id = item.config.id;
    // The card holds a QPointer to the view and a copy of the id, so activating it after the view
    // is destroyed does nothing.
    auto* c = new ProjectCard([self = QPointer(this), id] {
        if (self)
            Q_EMIT self->openProject(id);
    });
    // Relies on GlassCard giving the card a QVBoxLayout. The static_cast does not check this.
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->setSpacing(8);
    const QString name = Aggregator::displayName(item.config);
    c->setAccessibleName(name);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel* nameLabel = Labels::elided(name, TextStyle::headline, QFont::DemiBold, Qt::ElideRight);
    // A repository with tracking turned off shows its name in the secondary colour and gets a
    // "paused" tag on its activity line.
    if (!item.config.trackingEnabled)
        Appearance::markSecondary(nameLabel);
    titleRow->addWidget(nameLabel);
    titleRow->addStretch(1);
    // Uses the branch from the last scan. With no snapshot, it falls back to the configured
    // default branch.
    const QString branchText = item.snapshot ? item.snapshot->branch : item.config.defaultBranch;
    const QColor secondary = Appearance::secondary(palette());
    // The branch and clock symbols are one caption line tall, to match the caption text beside
    // them.
    const int side = QFontMetrics(Appearance::font(TextStyle::caption)).height();
    titleRow->addWidget(Labels::symbol(QStringLiteral("arrow.triangle.branch"), secondary, side));
    QLabel* branchLabel = Labels::elided(BranchText::of(branchText, item.config.localPath), TextStyle::caption,
                                         QFont::Medium, Qt::ElideRight);
    Appearance::markSecondary(branchLabel);
    titleRow->addWidget(branchLabel);
    box->addLayout(titleRow);

    auto* activity = new QHBoxLayout;
    activity->setSpacing(8);
    activity->addWidget(Labels::symbol(QStringLiteral("clock"), secondary, side));
    activity->addWidget(
        Labels::text(lastActivityText(item.lastActivity, m_env.now()), TextStyle::caption, QFont::Normal, true));
    if (!item.config.trackingEnabled) {
        auto* paused = Labels::text(tr("paused"), TextStyle::caption2, QFont::DemiBold);
        Labels::paint(paused, GlassTheme::grey());
        activity->addWidget(paused);
    }
    activity->addStretch(1);
    box->addLayout(activity);

    // Why the last scan could not read the repository, in words on the card itself.
    if (item.snapshot && item.snapshot->error)
        box->addWidget(CardParts::scanProblem(*item.snapshot->error));

    // There is no pill row when the item has no statuses. StatusPill::shown decides which statuses
    // are drawn, and pill() builds each one.
    if (!item.statuses.empty()) {
        auto* pills = new QWidget;
        auto* flow = new FlowRow(6, pills);
        for (RepoStatus s : StatusPill::shown(item.statuses))
            flow->addWidget(pill(s, item));
        box->addWidget(pills);
    }
    return c;
}
