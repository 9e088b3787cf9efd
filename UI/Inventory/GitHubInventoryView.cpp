/*
 * Shows the GitHub Inventory: filter chips and a search field above a lazy column of repository
 * cards. A chip click sets the model's filter, and the model's change signal both re-marks the
 * chips and triggers a reload. Typing only narrows the rows already loaded. After each search or
 * row change, render rebuilds the subtitle count, the no-account notice, the empty state and the
 * cards.
 */
#include "GitHubInventoryView.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RovingFocus.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

GitHubInventoryView::GitHubInventoryView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(tr("GitHub Inventory"), QString(), 24, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-githubInventory"));
    setAccessibleName(tr("GitHub Inventory"));

    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    controls->setAlignment(Qt::AlignHCenter);
    // The filter chips wrap to a second row rather than widen the screen in a narrow window.
    auto* segments = new FlowRow(4);
    // Chips are appended in allInventoryFilters() order; the chosen-state update below and
    // segment() both rely on that order.
    for (InventoryFilter filter : allInventoryFilters()) {
        auto* b = new ChipButton(label(filter));
        b->setChosen(filter == m_vm.filter());
        segments->addWidget(b);
        m_segments.push_back(b);
        // Clicking the chip already chosen changes nothing visible, since setFilter then emits no
        // signal.
        connect(b, &QAbstractButton::clicked, this, [this, filter] { m_vm.setFilter(filter); });
    }
    // One Tab stop, the arrows choosing, as any row of choices.
    (new RovingFocus(this, nullptr, true))->setItems(QList<QWidget*>(m_segments.begin(), m_segments.end()));
    // Marks as chosen the chip whose filter is current and clears all the others.
    connect(&m_vm, &GitHubInventoryViewModel::filterChanged, this, [this] {
        for (std::size_t i = 0; i < m_segments.size(); ++i)
            m_segments[i]->setChosen(allInventoryFilters()[i] == m_vm.filter());
    });
    auto* segmentBox = new QWidget;
    segmentBox->setAccessibleName(tr("Filter"));
    segmentBox->setLayout(segments);
    controls->addWidget(segmentBox, 0, Qt::AlignHCenter);

    auto* pill = new GlassSurface(GlassSurface::Shape::capsule);
    pill->setField(true);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(Glass::pillPaddingX, Glass::pillPaddingY, Glass::pillPaddingX, Glass::pillPaddingY);
    pillRow->setSpacing(6);
    const int side = QFontMetrics(font()).height();
    pillRow->addWidget(Labels::symbol(QStringLiteral("magnifyingglass"), Appearance::secondary(palette()), side));
    m_search = new QLineEdit;
    m_search->setFrame(false);
    // A frameless, transparent field lets the capsule behind it draw the search box.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_search->setPlaceholderText(tr("Search by name or account"));
    m_search->setAccessibleName(tr("Search inventory"));
    m_search->setMinimumWidth(260);
    pillRow->addWidget(m_search);
    controls->addWidget(pill, 0, Qt::AlignHCenter);
    column()->addLayout(controls);

    // Without an account GitHub was never asked: the repositories with a GitHub remote are not
    // inaccessible, and the screen says why it cannot tell.
    m_noAccount = new QWidget;
    m_noAccount->setObjectName(QStringLiteral("noAccount"));
    auto* notice = new QHBoxLayout(m_noAccount);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(8);
    notice->addWidget(Labels::symbol(QStringLiteral("person.crop.circle.badge.exclamationmark"), GlassTheme::accent(),
                                     TextStyle::callout, m_noAccount),
                      0, Qt::AlignTop);
    const QString noAccount = tr("No GitHub account is connected, so repositories with a GitHub remote are not "
                                 "checked. Connect one in Accounts.");
    QLabel* noAccountText = Labels::wrapping(noAccount, TextStyle::callout, QFont::Normal, false, m_noAccount);
    noAccountText->setAccessibleName(noAccount);
    notice->addWidget(noAccountText, 1);
    // Stays hidden until a render after a load finds no account connected.
    m_noAccount->setVisible(false);
    column()->addWidget(m_noAccount);

    m_empty =
        new ::EmptyState(QStringLiteral("shippingbox"), GlassTheme::accent(), tr("No repository matches this filter."),
                         title3Font(QFont::Medium), tr("Add an account and run Sync to populate the inventory."));
    // Shown only when a finished load leaves no row to show; the cards hide in its place.
    column()->addWidget(m_empty);
    m_cards = new LazyColumn(8);
    column()->addWidget(new GlassGroup(8, m_cards));

    // Each keystroke updates the model's search, which re-renders from the rows in hand.
    connect(m_search, &QLineEdit::textChanged, &m_vm, &GitHubInventoryViewModel::setSearch);
    connect(&m_vm, &GitHubInventoryViewModel::searchChanged, this, &GitHubInventoryView::render);
    connect(&m_vm, &GitHubInventoryViewModel::rowsChanged, this, &GitHubInventoryView::render);
    // Only a change of filter reloads; typing never does.
    connect(&m_vm, &GitHubInventoryViewModel::filterChanged, this, [this] { m_vm.reloadIfNeeded(m_env); });
    // Rendering before the first load shows a zero count and keeps both notices hidden while rows
    // are fetched.
    render();
    reload();
}

ChipButton* GitHubInventoryView::segment(InventoryFilter filter) const
{
    // Indexes by the filter's numeric value, so each value must equal its position in
    // allInventoryFilters().
    return m_segments[std::size_t(filter)];
}

void GitHubInventoryView::reload()
{
    m_vm.load(m_env);
}

GitHubInventoryView::Badge GitHubInventoryView::badge(RepositoryMappingKind kind, bool accountConnected)
{
    using K = RepositoryMappingKind;
    // Without an account, the two kinds that need GitHub's answer show a grey "No account" instead
    // of a fault.
    if (!accountConnected && (kind == K::remoteInaccessible || kind == K::accountMismatch))
        return {tr("No account"), QStringLiteral("person.crop.circle.badge.exclamationmark"), GlassTheme::grey()};
    switch (kind) {
    case K::mapped:
        return {tr("Mapped"), QStringLiteral("link"), GlassTheme::green()};
    case K::localOnly:
        return {tr("Local"), QStringLiteral("internaldrive"), GlassTheme::grey()};
    case K::remoteOnly:
        return {tr("Remote"), QStringLiteral("cloud"), QColor::fromRgbF(0.18f, 0.8f, 0.78f)};
    case K::accountMismatch:
        return {tr("Account?"), QStringLiteral("person.crop.circle.badge.exclamationmark"), GlassTheme::accent()};
    case K::remoteInaccessible:
        return {tr("Inaccessible"), QStringLiteral("lock.slash"), GlassTheme::red()};
    }
    // Reached only for a value outside the listed cases, giving an empty badge.
    return {};
}

void GitHubInventoryView::render()
{
    // Kept as a member because the lazy column's row builder reads it by index later; the pointers
    // point into the model's rows, and rowsChanged re-renders, so they are renewed when a load
    // replaces them.
    m_shown = m_vm.filtered();
    subtitleLabel()->setText(
        tr("%1 (remote + local).").arg(Plural::count(qint64(m_shown.size()), tr("repository"), tr("repositories"))));
    // An empty list before the first load is not a result, so the empty state waits for didLoad.
    const bool empty = m_vm.didLoad() && m_shown.empty();
    m_noAccount->setVisible(m_vm.didLoad() && !m_vm.accountConnected());
    m_empty->setVisible(empty);
    m_cards->setVisible(!empty);
    m_cards->setRows(int(m_shown.size()), [this](int i) { return card(*m_shown[std::size_t(i)]); });
}

QWidget* GitHubInventoryView::card(const InventoryRow& row)
{
    auto* c = new GlassCard(false);
    c->setAccessibleName(row.name);
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->setSpacing(8);
    const QColor secondary = Appearance::secondary(palette());
    const int small = QFontMetrics(Appearance::font(TextStyle::caption2)).height();

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(Labels::elided(row.name, TextStyle::headline, QFont::DemiBold, Qt::ElideRight));
    if (row.isPrivate) {
        QLabel* lock = Labels::symbol(QStringLiteral("lock.fill"), secondary, small);
        lock->setToolTip(tr("Private"));
        first->addWidget(lock);
    }
    if (row.isArchived) {
        QLabel* box2 = Labels::symbol(QStringLiteral("archivebox.fill"), secondary, small);
        box2->setToolTip(tr("Archived"));
        first->addWidget(box2);
    }
    first->addStretch(1);
    const Badge b = badge(row.kind, m_vm.accountConnected());
    auto* pill = new GlassPill(b.text, b.symbol, b.color);
    pill->setFont(Appearance::font(TextStyle::caption2, QFont::Medium));
    // Local-only rows explain that they are not on GitHub; otherwise a missing-account note
    // appears only when the no-account badge replaced the kind's own, detected by comparing its
    // text with the badge for the kind alone.
    if (row.kind == RepositoryMappingKind::localOnly)
        FigureNotes::explain(pill, FigureNotes::notOnGitHubAny());
    else if (badge(row.kind).text != b.text)
        FigureNotes::explain(pill, FigureNotes::noAccountConnected());
    first->addWidget(pill);
    box->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(16);
    const int side = QFontMetrics(Appearance::font(TextStyle::caption)).height();
    auto labelled = [&](const QString& symbol, QWidget* text) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(Labels::symbol(symbol, secondary, side));
        pair->addWidget(text, 1);
        // Elided labels take the row's spare width; other texts keep their natural size.
        second->addLayout(pair, text->inherits("ElidedLabel") ? 1 : 0);
    };
    if (!row.account.isEmpty())
        labelled(QStringLiteral("person.crop.circle"),
                 Labels::elided(row.account, TextStyle::caption, QFont::Normal, Qt::ElideRight));
    // The path is elided in the middle so both its root and its last folder stay readable; without
    // a path the card says "not cloned" beside a cloud symbol.
    auto* where = new ElidedLabel(row.localPath ? *row.localPath : tr("not cloned"), Qt::ElideMiddle);
    where->setFont(Appearance::font(TextStyle::caption));
    Appearance::markSecondary(where);
    labelled(row.localPath ? QStringLiteral("internaldrive") : QStringLiteral("cloud"), where);
    // The update time is named relative to the environment's clock, not the system's.
    if (row.updatedAt)
        second->addWidget(
            Labels::text(RelativeTime::named(*row.updatedAt, m_env.now()), TextStyle::caption2, QFont::Normal, true));
    box->addLayout(second);
    return c;
}
