#include "RootView.h"

#include "Environment/AppEnvironment.h"
#include "ScreenFactory.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/DataProblemBanner.h"
#include "UI/Components/FitText.h"
#include "UI/Components/FooterBar.h"
#include "UI/Components/ScanSyncToolbar.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int tabRole = Qt::UserRole;
constexpr int badgeRole = Qt::UserRole + 1;

// Sidebar rows with their count on a small capsule at the trailing edge.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(tabRole).isValid()) {
            // A section heading: secondary text in whatever palette is in force.
            QStyleOptionViewItem heading(option);
            heading.palette.setColor(QPalette::Text, option.palette.color(QPalette::PlaceholderText));
            heading.rect.adjust(8, 4, 0, 0);
            QStyledItemDelegate::paint(painter, heading, index);
            return;
        }
        // The selected row on a soft accent wash: the row's icon is drawn in the accent itself and
        // would vanish on a full-strength highlight.
        QStyleOptionViewItem row(option);
        row.state &= ~QStyle::State_HasFocus;
        if (row.state & QStyle::State_Selected) {
            row.state &= ~QStyle::State_Selected;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Glass::withOpacity(GlassTheme::accent(), 0.28).value());
            painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
            painter->restore();
        }
        // The keyboard's place in the list: the current row ringed while the list has the focus.
        if ((option.state & QStyle::State_HasFocus) && Appearance::showsFocusRing(option.widget))
            Appearance::paintFocusRing(*painter, QRectF(option.rect).adjusted(2, 0, -2, 0), 6, option.palette);
        row.rect.adjust(12, 0, 0, 0);
        QStyledItemDelegate::paint(painter, row, index);
        const qint64 count = index.data(badgeRole).toLongLong();
        if (count <= 0)
            return;
        const QString text = QString::number(count);
        QFont f = option.font;
        f.setPointSizeF(f.pointSizeF() * 0.85);
        f.setWeight(QFont::DemiBold);
        const QFontMetrics fm(f);
        const int h = fm.height() + 2;
        const int w = std::max(h, fm.horizontalAdvance(text) + 12);
        const QRectF r(option.rect.right() - w - 8, option.rect.center().y() - h / 2.0 + 0.5, w, h);
        painter->save();
        Glass::paintSurface(*painter, Glass::capsule(r),
                            Glass::withOpacity(QColor(option.palette.color(QPalette::WindowText)), 0.1),
                            option.palette);
        painter->setFont(f);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(r, Qt::AlignCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 26));
        return s;
    }
};

// The tab list: the arrow keys move from tab to tab over the group headings, which are titles,
// not places to stop.
class Sidebar : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

    // Every row in the order shown: a group's heading, then its tabs.
    QList<QTreeWidgetItem*> rows() const
    {
        QList<QTreeWidgetItem*> all;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* section = topLevelItem(i);
            all.append(section);
            for (int j = 0; j < section->childCount(); ++j)
                all.append(section->child(j));
        }
        return all;
    }

    void announce(QAccessible::Event kind, const QModelIndex& index)
    {
        const qsizetype row = rows().indexOf(itemFromIndex(index));
        if (row < 0)
            return;
        QAccessibleEvent event(this, kind);
        event.setChild(int(row));
        QAccessible::updateAccessibility(&event);
    }

    QRect globalRect(QTreeWidgetItem* item) const
    {
        const QRect local = visualItemRect(item);
        return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
    }

protected:
    // QTreeView's own announcements number a row as its place below the header row, which the
    // sidebar hides; to assistive technology the sidebar's children are its rows alone (see
    // SidebarAccessible), so these announce each row under that number.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        viewport()->update();
        QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
        if (QAccessible::isActive() && current.isValid() && hasFocus())
            announce(QAccessible::Focus, current);
    }

    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        QAbstractItemView::selectionChanged(selected, deselected); // NOLINT(bugprone-parent-virtual-call)
        if (!QAccessible::isActive())
            return;
        if (const QModelIndex added = selected.indexes().value(0); added.isValid())
            announce(QAccessible::SelectionAdd, added);
        if (const QModelIndex removed = deselected.indexes().value(0); removed.isValid())
            announce(QAccessible::SelectionRemove, removed);
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        if (action == MoveLeft || action == MoveRight)
            return current; // nothing to fold or unfold
        QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
        const bool backwards = action == MoveUp || action == MovePrevious || action == MovePageUp;
        while (next.isValid() && !next.data(tabRole).isValid())
            next = backwards ? indexAbove(next) : indexBelow(next);
        return next.isValid() ? next : current;
    }
};

// A row of the sidebar to assistive technology: a page tab, selected while its screen shows, or
// the heading of a group of them. The tree's own rows are table cells whose groups read as
// expanded, a state the sidebar never lets anyone change.
class SidebarRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SidebarRowAccessible(Sidebar* sidebar, QTreeWidgetItem* item)
        : m_sidebar(sidebar)
        , m_item(item)
    {
    }

    bool isValid() const override { return m_sidebar && m_sidebar->rows().contains(m_item); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_sidebar ? m_sidebar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_sidebar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        // A badge's meaning: what its count counts.
        if (t == QAccessible::Description)
            return m_item->data(0, Qt::AccessibleDescriptionRole).toString();
        if (t != QAccessible::Name)
            return {};
        const QString spoken = m_item->data(0, Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? m_item->text(0) : spoken;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? m_sidebar->globalRect(m_item) : QRect(); }
    QAccessible::Role role() const override { return isTab() ? QAccessible::PageTab : QAccessible::Heading; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = m_sidebar->visualItemRect(m_item);
        if (!m_sidebar->isVisible() || !m_sidebar->viewport()->rect().intersects(shown)) {
            s.invisible = !m_sidebar->isVisible();
            s.offscreen = true;
        }
        if (isTab()) {
            s.selectable = true;
            s.selected = m_item->isSelected();
            s.focusable = true;
            s.focused = m_sidebar->hasFocus() && m_sidebar->currentItem() == m_item;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface && isTab() ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && isValid())
            m_sidebar->setCurrentItem(m_item);
    }

private:
    bool isTab() const { return isValid() && m_item->data(0, tabRole).isValid(); }

    QPointer<Sidebar> m_sidebar;
    QTreeWidgetItem* m_item;
};

// The sidebar to assistive technology: a list of page tabs under group headings, one child per row
// in the order shown, which is the order the tree counts its rows in when it reports the current
// one.
class SidebarAccessible : public QAccessibleWidget {
public:
    explicit SidebarAccessible(Sidebar* sidebar)
        : QAccessibleWidget(sidebar, QAccessible::PageTabList)
    {
    }

    ~SidebarAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(sidebar()->rows().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QTreeWidgetItem*> rows = sidebar()->rows();
        if (index < 0 || index >= rows.size())
            return nullptr;
        QTreeWidgetItem* item = rows.at(index);
        auto found = m_rows.constFind(item);
        if (found == m_rows.constEnd())
            found = m_rows.insert(item,
                                  QAccessible::registerAccessibleInterface(new SidebarRowAccessible(sidebar(), item)));
        return QAccessible::accessibleInterface(*found);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return int(sidebar()->rows().indexOf(it.key()));
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = sidebar()->viewport()->mapFromGlobal(QPoint(x, y));
        QTreeWidgetItem* item = sidebar()->itemAt(local);
        return item ? child(int(sidebar()->rows().indexOf(item))) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        QTreeWidgetItem* current = sidebar()->currentItem();
        return sidebar()->hasFocus() && current ? child(int(sidebar()->rows().indexOf(current))) : nullptr;
    }

private:
    Sidebar* sidebar() const { return static_cast<Sidebar*>(widget()); }

    mutable QHash<QTreeWidgetItem*, QAccessible::Id> m_rows;
};

QAccessibleInterface* sidebarAccessibleFor(const QString&, QObject* object)
{
    if (auto* sidebar = dynamic_cast<Sidebar*>(object))
        return new SidebarAccessible(sidebar);
    return nullptr;
}

} // namespace

RootView::RootView(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Above both faces: a save that fails during the onboarding matters as much.
    m_dataProblems = new DataProblemBanner(m_env, this);
    box->addWidget(m_dataProblems);
    m_faces = new QStackedWidget(this);
    box->addWidget(m_faces);

    connect(&m_env, &AppEnvironment::configChanged, this, &RootView::followConfig);
    connect(&m_env, &AppEnvironment::selectedTabChanged, this, &RootView::showSelectedTab);
    connect(&m_env, &AppEnvironment::pendingProposalCountChanged, this, &RootView::updateBadges);
    connect(&m_env, &AppEnvironment::unresolvedRemindersChanged, this, &RootView::updateBadges);
    updateBadges();
    followConfig();
}

QWidget* RootView::buildMainFace()
{
    auto* face = new QWidget(this);
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, face);
    split->setChildrenCollapsible(false);
    column->addWidget(split, 1);

    static const bool sidebarAccessible = [] {
        QAccessible::installFactory(sidebarAccessibleFor);
        return true;
    }();
    Q_UNUSED(sidebarAccessible);
    m_sidebar = new Sidebar(split);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    AccessibleRoles::renew(m_sidebar);
    m_sidebar->setAccessibleName(tr("Tarnwick"));
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setIndentation(0);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setItemDelegate(new BadgeDelegate(m_sidebar));
    m_sidebar->setMinimumWidth(sidebarMinWidth);
    m_sidebar->setMaximumWidth(sidebarMaxWidth);
    for (const AppTabGroup& group : AppTabs::groups()) {
        auto* section = new QTreeWidgetItem(m_sidebar, {group.title});
        section->setFlags(Qt::ItemIsEnabled);
        QFont f = Appearance::font(Appearance::TextStyle::caption, QFont::DemiBold);
        section->setFont(0, f);
        for (AppTab tab : group.tabs) {
            auto* row = new QTreeWidgetItem(section, {AppTabs::title(tab)});
            row->setIcon(0, Symbols::icon(AppTabs::symbol(tab), GlassTheme::accent()));
            row->setData(0, tabRole, rawValue(tab));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_items[tab] = row;
        }
    }
    m_sidebar->expandAll();
    connect(m_sidebar, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, tabRole).isValid())
            m_env.setSelectedTab(item->data(0, tabRole).toString());
    });

    auto* detail = new QWidget(split);
    detail->setObjectName(QStringLiteral("detail"));
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(20, 12, 20, 12);
    m_detail->setSpacing(12);
    m_header = new QHBoxLayout;
    // A repository's name can be longer than the bar: shortened at its end, the toolbar stays.
    m_title = new ElidedLabel(QString(), Qt::ElideRight, detail);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setFont(Appearance::font(Appearance::TextStyle::title2, QFont::DemiBold));
    m_header->addWidget(m_title);
    m_header->addStretch(1);
    m_detail->addLayout(m_header);

    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdealWidth, 860});

    m_footer = new FooterBar(m_env, face);
    column->addWidget(m_footer);
    return face;
}

bool RootView::focusNextPrevChild(bool next)
{
    QWidget* current = window()->focusWidget();
    if (!current || !isAncestorOf(current))
        return QWidget::focusNextPrevChild(next);
    // The Tab stops in Qt's order (with the control that has the focus, a stop or not), the
    // footer's moved last.
    QList<QWidget*> stops;
    QList<QWidget*> footer;
    for (QWidget* w = window()->nextInFocusChain(); w && w != window(); w = w->nextInFocusChain()) {
        const bool stop = w == current || isTabStop(w);
        if (stop)
            (m_footer && m_footer->isAncestorOf(w) ? footer : stops).append(w);
    }
    stops += footer;
    const qsizetype at = stops.indexOf(current);
    if (stops.size() < 2 || at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype n = stops.size();
    stops.at((at + (next ? 1 : n - 1)) % n)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool RootView::isTabStop(const QWidget* w) const
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisibleTo(window()) &&
           w->isEnabled() && isAncestorOf(w);
}

void RootView::focusFirstScreen()
{
    QWidget* target = nullptr;
    if (m_screen)
        for (QWidget* w = window()->nextInFocusChain(); w && w != window() && !target; w = w->nextInFocusChain())
            if (m_screen->isAncestorOf(w) && isTabStop(w))
                target = w;
    if (!target)
        target = m_sidebar;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

bool RootView::showsOnboarding() const
{
    return !m_main || m_faces->currentWidget() != m_main;
}

void RootView::dropMainFace()
{
    m_faces->removeWidget(m_main);
    m_main->hide();
    m_main->deleteLater();
    m_main = nullptr;
    m_sidebar = nullptr;
    m_items.clear();
    m_title = nullptr;
    m_header = nullptr;
    m_detail = nullptr;
    m_footer = nullptr;
    m_screen = nullptr;
    m_toolbar = nullptr;
    m_shownTab.reset();
}

void RootView::followConfig()
{
    const AppConfig& config = m_env.config();
    if (!config.didOnboard) {
        // Built only once the onboarding is done: a face merely stacked away stays on the
        // accessibility bus, where a screen reader would reach the sidebar the wizard covers.
        if (m_main)
            dropMainFace();
        if (!m_onboarding) {
            m_onboarding = ScreenFactory::onboarding(m_env);
            m_faces->addWidget(m_onboarding);
        }
        m_faces->setCurrentWidget(m_onboarding);
        // The onboarding keeps the desktop's own look whatever the theme setting.
        if (m_theme != AppConfigThemePref::system) {
            m_theme = AppConfigThemePref::system;
            Appearance::apply(AppConfigThemePref::system);
        }
        showTitle();
        return;
    }
    // The wizard's last button goes with it: the keyboard would be left with nothing to act on.
    bool focusLeavesWizard = false;
    if (m_onboarding) {
        const QWidget* focus = window()->focusWidget();
        focusLeavesWizard = !focus || focus == window() || m_onboarding->isAncestorOf(focus) || !focus->isVisible();
        m_faces->removeWidget(m_onboarding);
        m_onboarding->hide();
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }
    if (!m_main) {
        m_main = buildMainFace();
        m_faces->addWidget(m_main);
        updateBadges();
    }
    m_faces->setCurrentWidget(m_main);
    if (m_theme != config.theme) {
        m_theme = config.theme;
        Appearance::apply(config.theme);
    }
    if (!m_screen)
        showSelectedTab();
    else
        showTitle();
    // Once the screen's controls show: a screen just placed in the window is shown a moment later.
    if (focusLeavesWizard)
        QMetaObject::invokeMethod(this, &RootView::focusFirstScreen, Qt::QueuedConnection);
}

void RootView::showSelectedTab()
{
    const AppTab tab = fromRawValue<AppTab>(m_env.selectedTab()).value_or(AppTab::today);
    if (!m_main)
        return; // shown when the onboarding is done
    {
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentItem(m_items.at(tab));
    }
    if (showsOnboarding() || (m_screen && m_shownTab == tab))
        return;

    // Discarded, not kept: the next visit starts the screen afresh. Later, not now: the old screen
    // may be the very sender of this change.
    if (m_screen) {
        m_screen->hide();
        m_screen->deleteLater();
    }
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_screen = ScreenFactory::screen(tab, m_env);
    m_shownTab = tab;
    connect(m_screen, &QWidget::windowTitleChanged, this, &RootView::showTitle);
    showTitle();
    m_toolbar = ScanSyncToolbar::of(m_screen);
    if (m_toolbar) {
        m_header->addWidget(m_toolbar);
        m_toolbar->show();
    }
    m_detail->addWidget(m_screen, 1);
    Q_EMIT screenShown(tab);
}

QString RootView::navigationTitle() const
{
    if (showsOnboarding() || !m_shownTab)
        return {};
    if (m_screen && !m_screen->windowTitle().isEmpty())
        return m_screen->windowTitle();
    return AppTabs::title(*m_shownTab);
}

void RootView::showTitle()
{
    const QString title = navigationTitle();
    if (!title.isEmpty() && m_title)
        m_title->setFullText(title);
    Q_EMIT navigationTitleChanged(title);
}

qint64 RootView::badge(AppTab tab) const
{
    switch (tab) {
    case AppTab::agentReview:
        return m_env.pendingProposalCount();
    case AppTab::needsAttention:
        return qint64(m_env.unresolvedReminders().size());
    default:
        return 0;
    }
}

QString RootView::badgeMeaning(AppTab tab, qint64 count)
{
    if (count <= 0)
        return {};
    switch (tab) {
    case AppTab::agentReview:
        return count == 1 ? tr("1 agent proposal waits for review.")
                          : tr("%1 agent proposals wait for review.").arg(count);
    case AppTab::needsAttention:
        return (count == 1 ? tr("1 open reminder.") : tr("%1 open reminders.").arg(count)) +
               tr(" A reminder is a notification Tarnwick raised (push, commit or pull pending, stale changes, "
                  "no upstream, the day's review) and that is not resolved yet. The screen lists every repository "
                  "that needs attention now, so its rows need not match this count: one repository can raise "
                  "several reminders, and one can need attention before a reminder is raised for it.");
    default:
        return {};
    }
}

void RootView::tellBadge(QTreeWidgetItem* row)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_sidebar);
    const QString name = row->data(0, Qt::AccessibleTextRole).toString();
    for (int i = 0; list && i < list->childCount(); ++i) {
        QAccessibleInterface* cell = list->child(i);
        if (cell && cell->text(QAccessible::Name) == name) {
            for (QAccessible::Event what : {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
                QAccessibleEvent changed(cell, what);
                QAccessible::updateAccessibility(&changed);
            }
            return;
        }
    }
}

void RootView::updateBadges()
{
    for (const auto& [tab, row] : m_items) {
        const qint64 count = badge(tab);
        row->setData(0, badgeRole, count);
        // The badge is painted beside the title; a reader hears it with the title, and what it
        // counts as the description.
        row->setData(0, Qt::AccessibleTextRole,
                     count > 0 ? tr("%1, %2").arg(AppTabs::title(tab)).arg(count) : AppTabs::title(tab));
        const QString meaning = badgeMeaning(tab, count);
        const bool told = row->data(0, Qt::AccessibleDescriptionRole).toString() == meaning;
        row->setData(0, Qt::AccessibleDescriptionRole, meaning);
        row->setData(0, Qt::ToolTipRole, meaning);
        // The rows are ours to assistive technology, not the list's: a reader that keeps what it
        // was told hears the new count and its meaning only when it is told they changed.
        if (!told && QAccessible::isActive())
            tellBadge(row);
    }
}
