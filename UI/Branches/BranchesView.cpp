/*
 * Branches screen: a repository picker, a filter field and a list of branch cards, each of which
 * expands to show its last commit and a copyable checkout command. The view model holds the
 * repositories, the selection, the search text and the branches, and its signals drive three
 * redraws. showRepos refills the picker, the actions menu and the no-repositories state.
 * rebuildList replaces the whole list when the branches or the repository path change.
 * showBranches updates the count and the message and resets the lazy rows. m_shown holds the
 * records the rows are drawn from, m_cards maps each branch id to its built card, and m_expanded
 * keeps open cards open across every rebuild.
 */
#include "BranchesView.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/AheadBehind.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/ElidedComboBox.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/PickerChoice.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RepoActionsMenu.h"
#include "Util/Plural.h"
#include "Util/ShellQuote.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// A flat button whose whole area toggles the card; it draws nothing of its own.
class CardHeader : public QAbstractButton {
public:
    // The header is checkable, so each click flips its state and emits toggled.
    explicit CardHeader(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // A button's own policy never shrinks below its hint: a long branch would widen the screen.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The header's size comes from its child layout; without a layout it asks for no size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // Painting is left empty so that only the child labels and pills show.
    void paintEvent(QPaintEvent*) override {}
};

// Places a symbol and a number side by side with a 2-pixel gap, for the ahead and behind counts.
QWidget* branchCountMetric(const QString& symbol, qint64 value, const QColor& tint, QWidget* parent)
{
    auto* m = new QWidget(parent);
    auto* row = new QHBoxLayout(m);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(Labels::symbol(symbol, tint, TextStyle::caption2, m));
    row->addWidget(Labels::text(QString::number(value), TextStyle::callout, QFont::Medium, false, m));
    return m;
}

// findChildren searches recursively, so every label nested in the widget takes the color, whether
// it is an icon or text.
void tint(QWidget* widget, const QColor& color)
{
    for (QLabel* label : widget->findChildren<QLabel*>())
        Labels::paint(label, color);
}

// Builds an icon and text in the secondary color, then marks the child label named "text" as
// secondary as well.
QWidget* secondaryIconText(const QString& symbol, const QString& text, TextStyle style, QWidget* parent,
                           QFont::Weight weight = QFont::Normal)
{
    QWidget* w = Labels::iconText(symbol, text, Appearance::secondary(parent->palette()), style, parent, weight);
    Appearance::markSecondary(w->findChild<QLabel*>(QStringLiteral("text")));
    return w;
}

} // namespace

BranchesView::BranchesView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(920, 24, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-branches"));
    setAccessibleName(tr("Branches"));
    column()->addWidget(
        header(tr("Branches"), tr("Branches per repository: local/remote, upstream, ahead/behind."), columnWidget()));

    // The picker row, the filter and the branch area, present while there are options.
    m_controls = new QWidget(columnWidget());
    m_controls->setObjectName(QStringLiteral("controls"));
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(24);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    auto* pickerTitle = Labels::text(tr("Repository"), TextStyle::body, QFont::Normal, false, m_controls);
    pickerRow->addWidget(pickerTitle);
    // A long repository name ends in "…" where the picker's width runs out.
    m_picker = new ElidedComboBox(m_controls);
    m_picker->setAccessibleName(tr("Repository"));
    // With AdjustToContents, the picker grows to fit its longest entry but never beyond 360
    // pixels, where elision takes over.
    m_picker->setMaximumWidth(360);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerRow->addWidget(m_picker);
    m_count = Labels::text(QString(), TextStyle::caption, QFont::Normal, true, m_controls);
    m_count->setObjectName(QStringLiteral("branchCount"));
    pickerRow->addWidget(m_count);
    pickerRow->addStretch(1);
    m_menuSlot = new QVBoxLayout;
    m_menuSlot->setContentsMargins(0, 0, 0, 0);
    pickerRow->addLayout(m_menuSlot);
    controls->addLayout(pickerRow);

    auto* field = new GlassSurface(GlassSurface::Shape::rounded, 20, m_controls);
    field->setObjectName(QStringLiteral("branchSearchField"));
    field->setField(true);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(24, 24, 24, 24);
    fieldRow->setSpacing(8);
    fieldRow->addWidget(
        Labels::symbol(QStringLiteral("magnifyingglass"), Appearance::secondary(palette()), TextStyle::body, field));
    m_search = new QLineEdit(field);
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("Filter branches…"));
    m_search->setAccessibleName(tr("Filter branches"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A transparent background lets the glass field underneath show through the edit.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    fieldRow->addWidget(m_search, 1);
    m_clear = new QToolButton(field);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill"), Appearance::secondary(palette())));
    m_clear->setAccessibleName(tr("Clear filter"));
    m_clear->setToolTip(tr("Clear filter"));
    m_clear->setCursor(Qt::PointingHandCursor);
    fieldRow->addWidget(m_clear);
    controls->addWidget(field);

    m_areaSlot = new QVBoxLayout;
    m_areaSlot->setContentsMargins(0, 0, 0, 0);
    controls->addLayout(m_areaSlot);
    column()->addWidget(m_controls);
    m_noReposSlot = new QVBoxLayout;
    m_noReposSlot->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_noReposSlot);

    // The chosen entry's item data is the repository id, and that id becomes the model's
    // selection.
    PickerChoice::onChosen(m_picker, this,
                           [this](int index) { m_vm.setSelectedRepoID(m_picker->itemData(index).toString()); });
    // Every keystroke goes to the model, and the filtered list is redrawn through
    // branchSearchChanged.
    connect(m_search, &QLineEdit::textChanged, &m_vm, &BranchesViewModel::setBranchSearch);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_vm.setBranchSearch(QString()); });
    // The search can also change from the clear button. The field is written back only when it
    // differs, so text just typed is not set a second time.
    connect(&m_vm, &BranchesViewModel::branchSearchChanged, this, [this] {
        if (m_search->text() != m_vm.branchSearch())
            m_search->setText(m_vm.branchSearch());
        showBranches();
    });
    connect(&m_vm, &BranchesViewModel::reposChanged, this, &BranchesView::showRepos);
    connect(&m_vm, &BranchesViewModel::didLoadChanged, this, &BranchesView::showRepos);
    // A new selection redraws the picker and menu and then loads that repository's branches.
    connect(&m_vm, &BranchesViewModel::selectedRepoIDChanged, this, [this] {
        showRepos();
        m_vm.loadBranches(m_env);
    });
    connect(&m_vm, &BranchesViewModel::branchesChanged, this, &BranchesView::rebuildList);
    connect(&m_vm, &BranchesViewModel::isLoadingChanged, this, &BranchesView::showBranches);
    connect(&m_env, &AppEnvironment::configChanged, this, &BranchesView::showRepos);
    // The picker and the empty states are drawn from the current model before the first load
    // starts.
    showRepos();
    reload();
}

void BranchesView::reload()
{
    m_vm.load(m_env);
}

// Returns an empty string when nothing is selected or when the selected id is no longer among the
// configured repositories.
QString BranchesView::selectedRepoPath() const
{
    if (!m_vm.selectedRepoID())
        return {};
    for (const RepoConfig& repo : m_env.config().repositories)
        if (repo.id == *m_vm.selectedRepoID())
            return repo.localPath;
    return {};
}

// "repo" is the fallback name when the selection matches no option.
QString BranchesView::selectedRepoName() const
{
    for (const BranchesViewModel::RepoOption& option : m_vm.repos())
        if (m_vm.selectedRepoID() == option.id)
            return option.name;
    return QStringLiteral("repo");
}

// The path is always quoted; the branch name is quoted only when quoteIfNeeded decides it must be.
QString BranchesView::checkoutCommand(const QString& path, const QString& branch)
{
    return QStringLiteral("git -C ") + ShellQuote::quotePath(path) + QStringLiteral(" switch ") +
           ShellQuote::quoteIfNeeded(branch);
}

// remove returns true for an open card, which then closes; otherwise the id is added and the card
// opens. A card the lazy column has not built yet only has its state recorded, and branchRow reads
// that state when the card is built. A branch that the filter hides leaves m_cards without a card
// to swap.
void BranchesView::toggle(const QString& branchID)
{
    if (!m_expanded.remove(branchID))
        m_expanded.insert(branchID);
    QWidget* old = m_cards.value(branchID);
    if (!old)
        return;
    for (const BranchRecord& record : m_shown)
        if (record.id == branchID) {
            QWidget* card = branchRow(record, nullptr);
            // The layout hands back the old item, ours to delete.
            delete m_rows->layout()->replaceWidget(old, card);
            // The old card is hidden at once, because deleteLater removes it only once control
            // returns to the event loop.
            old->hide();
            old->deleteLater();
            // The new card replaces the old one in the map, so a second toggle swaps the card now
            // on screen.
            m_cards.insert(branchID, card);
            return;
        }
}

void BranchesView::showRepos()
{
    const bool hasRepos = !m_vm.repos().empty();
    m_controls->setVisible(hasRepos);
    {
        // The picker emits nothing while it is cleared and refilled, so this refill never writes a
        // selection back to the model.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        for (const BranchesViewModel::RepoOption& option : m_vm.repos())
            m_picker->addItem(option.name, option.id);
        // An index of -1 leaves the picker with no current entry, either when there is no
        // selection or when the id is not listed.
        const int index = m_vm.selectedRepoID() ? m_picker->findData(*m_vm.selectedRepoID()) : -1;
        m_picker->setCurrentIndex(index);
    }
    // The actions menu is built anew for the current path, and there is none while the path is
    // empty.
    if (m_menu) {
        m_menuSlot->removeWidget(m_menu);
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    const QString path = selectedRepoPath();
    if (!path.isEmpty()) {
        m_menu = new RepoActionsMenu({.path = path, .name = selectedRepoName(), .branch = {}, .hasRemote = true}, {},
                                     m_controls);
        m_menuSlot->addWidget(m_menu);
    }
    if (m_noRepos) {
        m_noReposSlot->removeWidget(m_noRepos);
        m_noRepos->hide();
        m_noRepos->deleteLater();
        m_noRepos = nullptr;
    }
    // The no-repositories state waits for a finished load, so it does not flash up before the
    // repositories arrive.
    if (!hasRepos && m_vm.didLoad()) {
        m_noRepos = emptyState({.symbol = QStringLiteral("folder.badge.plus"),
                                .tint = GlassTheme::accent(),
                                .title = tr("No repositories tracked."),
                                .message = tr("Add folders in Settings to see the branches."),
                                .messageAlignment = Qt::AlignLeft},
                               columnWidget());
        m_noReposSlot->addWidget(m_noRepos);
    }
    // The cards hold the folder in their checkout command; otherwise they stand as they are.
    if (!m_list || selectedRepoPath() != m_listPath)
        rebuildList();
    else
        showBranches();
}

// The old list and its cards are thrown away together, and the path is kept so that showRepos can
// tell when the checkout commands have gone out of date.
void BranchesView::rebuildList()
{
    if (m_list) {
        m_areaSlot->removeWidget(m_list);
        m_list->hide();
        m_list->deleteLater();
    }
    m_cards.clear();
    m_listPath = selectedRepoPath();
    // Cards are made as they scroll into view: a repository of thousands of branches costs no
    // more to show, or to filter at every keystroke, than a screenful.
    m_rows = new LazyColumn(8);
    m_list = new GlassGroup(8, m_rows, m_controls);
    m_list->setObjectName(QStringLiteral("branchList"));
    m_areaSlot->addWidget(m_list);
    showBranches();
}

void BranchesView::showBranches()
{
    // The filtered records are copied here, then become m_shown, which the row factory reads.
    const std::vector<BranchRecord> shown = m_vm.filteredBranches();
    m_count->setText(Plural::count(qint64(shown.size()), tr("branch"), tr("branches")));
    m_count->setAccessibleName(m_count->text());
    // The clear button shows only while a filter is set.
    m_clear->setVisible(!m_vm.branchSearch().isEmpty());
    // The message widget is built again on each call, never updated in place.
    if (m_message) {
        m_areaSlot->removeWidget(m_message);
        m_message->hide();
        m_message->deleteLater();
        m_message = nullptr;
    }
    // isEmpty concerns the branches themselves, not the filter. With 40 branches and a filter
    // "zzz" that matches none, the "No branch matches" note is shown instead of this state.
    if (m_vm.isEmpty()) {
        m_message = emptyState({.symbol = QStringLiteral("arrow.triangle.branch"),
                                .tint = GlassTheme::accent(),
                                .title = tr("No branches indexed yet."),
                                .message = tr("Run Sync to collect the branches of this repository.")},
                               m_controls);
    } else if (shown.empty()) {
        const QString line = tr("No branch matches “") + m_vm.branchSearch() + tr("”.");
        // The search as typed, of any length: wrapped, never wider than the screen.
        auto* note = Labels::wrapping(line, TextStyle::callout, QFont::Normal, true, m_controls);
        note->setAccessibleName(line);
        m_message = note;
    }
    if (m_message) {
        m_message->setObjectName(QStringLiteral("branchMessage"));
        m_areaSlot->addWidget(m_message);
    }
    // m_shown must be set before setRows, because the factory indexes m_shown by row number.
    m_shown = shown;
    // Before the first rebuildList there is no list yet, so only the count and the message are
    // updated.
    if (!m_list)
        return;
    // The list is hidden whenever a message takes its place.
    m_list->setVisible(!m_message);
    // Cards from the previous rows are forgotten, and new ones are registered as the lazy column
    // builds them.
    m_cards.clear();
    m_rows->setRows(int(m_shown.size()), [this](int index) {
        const BranchRecord& record = m_shown[std::size_t(index)];
        QWidget* card = branchRow(record, nullptr);
        m_cards.insert(record.id, card);
        return card;
    });
}

// Builds a card from the record and from whether its id is in m_expanded. A closed card shows the
// header and the status row; an open one adds a divider, the last commit time and the checkout
// command.
QWidget* BranchesView::branchRow(const BranchRecord& record, QWidget* parent)
{
    const bool open = m_expanded.contains(record.id);
    auto* card = new GlassCard(false, nullptr, parent);
    card->setObjectName(QStringLiteral("branch"));
    card->setAccessibleName(record.name);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    column->setSpacing(8);
    const QColor secondary = Appearance::secondary(palette());

    auto* head = new CardHeader(card);
    head->setObjectName(QStringLiteral("branchHeader"));
    head->setAccessibleName(record.name);
    // The checked state is set before toggled is connected, so setting up the card never triggers
    // a toggle.
    head->setChecked(open);
    AccessibleRoles::disclosure(head);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(Labels::symbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), secondary,
                                  TextStyle::caption2, head));
    row->addWidget(
        Labels::symbol(QStringLiteral("arrow.triangle.branch"), GlassTheme::accent(), TextStyle::caption, head));
    row->addWidget(Labels::elided(record.name, TextStyle::headline, QFont::Normal, Qt::ElideRight, head), 1);
    row->addSpacing(8);
    if (record.isLocal)
        row->addWidget(new GlassPill(tr("local"), QStringLiteral("internaldrive"), std::nullopt, false, head));
    if (record.isRemote)
        row->addWidget(new GlassPill(tr("remote"), QStringLiteral("cloud"), std::nullopt, false, head));
    const QString id = record.id;
    // Queued: the toggle rebuilds the list, and with it this very header.
    connect(head, &QAbstractButton::toggled, this, [this, id] {
        // The toggle is queued, which lets the current click finish before its header is replaced
        // and deleted.
        QMetaObject::invokeMethod(
            this, [this, id] { toggle(id); }, Qt::QueuedConnection);
    });
    column->addWidget(head);

    auto* status = new QHBoxLayout;
    status->setSpacing(16);
    // The full upstream name is also set as a tooltip, in case the label cannot show all of it.
    if (record.upstreamName && !record.upstreamName->isEmpty()) {
        QWidget* upstream = secondaryIconText(QStringLiteral("link"), *record.upstreamName, TextStyle::caption, card);
        upstream->findChild<QLabel*>(QStringLiteral("text"))->setToolTip(*record.upstreamName);
        status->addWidget(upstream);
    } else if (!m_vm.hasRemote()) {
        // No remote to have an upstream on: the missing remote is what the user must add.
        const QColor amber = GlassTheme::status(RepoStatus::noRemote);
        QWidget* none = Labels::iconText(GlassTheme::symbol(RepoStatus::noRemote), tr("no remote"), amber,
                                         TextStyle::caption, card);
        tint(none, amber);
        status->addWidget(none);
    } else {
        // A remote exists but this branch tracks nothing on it.
        const QColor amber = GlassTheme::syncStatus(SyncStateStatus::noUpstream);
        QWidget* none =
            Labels::iconText(QStringLiteral("link.badge.plus"), tr("no upstream"), amber, TextStyle::caption, card);
        tint(none, amber);
        status->addWidget(none);
    }
    // The ahead and behind counts show only when at least one is nonzero, and each arrow appears
    // on its own; ahead 2 and behind 0 shows only an up arrow with 2.
    if (record.aheadCount >= 1 || record.behindCount >= 1) {
        auto* aheadBehind = new AheadBehind(record.aheadCount, record.behindCount, status->spacing(), card);
        if (record.aheadCount >= 1)
            aheadBehind->row()->addWidget(
                branchCountMetric(QStringLiteral("arrow.up"), record.aheadCount, GlassTheme::blue(), card));
        if (record.behindCount >= 1)
            aheadBehind->row()->addWidget(
                branchCountMetric(QStringLiteral("arrow.down"), record.behindCount, GlassTheme::purple(), card));
        status->addWidget(aheadBehind);
    }
    status->addStretch(1);
    // activityHint returns null for a branch without a commit date, and then no hint is added.
    if (QWidget* hint = activityHint(record, card))
        status->addWidget(hint);
    column->addLayout(status);

    if (open) {
        column->addWidget(Labels::divider(0.105, card));
        if (record.lastCommitDate) {
            // Month, day and year, then the hour and minute the way the user's clock shows them.
            const QDateTime local = record.lastCommitDate->toLocalTime();
            const QString when = QLocale().toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" ") +
                                 RelativeTime::shortTime(local);
            column->addWidget(
                secondaryIconText(QStringLiteral("clock"), tr("Last commit ") + when, TextStyle::caption, card));
        }
        // The checkout command is shown only when the selected repository has a known local path.
        const QString path = selectedRepoPath();
        if (!path.isEmpty()) {
            column->addWidget(Labels::text(tr("Checkout (copy):"), TextStyle::caption2, QFont::Normal, true, card));
            column->addWidget(new CommandChip(checkoutCommand(path, record.name), card));
        }
    }
    return card;
}

// Staleness and the relative label are both measured against the environment's clock. The grey
// "stale" mark replaces the relative time once isStale holds for the record.
QWidget* BranchesView::activityHint(const BranchRecord& record, QWidget* parent)
{
    if (!record.lastCommitDate)
        return nullptr;
    const QDateTime now = m_env.now();
    QWidget* hint;
    if (BranchesViewModel::isStale(record, now)) {
        hint = Labels::iconText(QStringLiteral("clock.badge.exclamationmark"), tr("stale"), GlassTheme::grey(),
                                TextStyle::caption2, parent, QFont::Medium);
        tint(hint, GlassTheme::grey());
    } else {
        const QColor teal = GlassTheme::status(RepoStatus::activeToday);
        hint = Labels::iconText(QStringLiteral("bolt.heart"), RelativeTime::named(*record.lastCommitDate, now), teal,
                                TextStyle::caption2, parent, QFont::Medium);
        tint(hint, teal);
    }
    hint->setObjectName(QStringLiteral("activityHint"));
    return hint;
}
