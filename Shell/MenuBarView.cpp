/*
 * A fixed-width tray panel: a header with a busy spinner, status lines about today's work,
 * reminders, the agent server and proposals, a sync-problem note, and buttons that scan, sync,
 * open a tab of the main window or quit. refresh() rebuilds the lines and relabels the buttons
 * from the environment's state plus two cached answers, the today summary and the pending-proposal
 * count, which reload() fetches on each show and after a scan or sync started here. Environment
 * callbacks go through a QPointer, so an answer arriving after the panel is gone is dropped.
 */
#include "MenuBarView.h"

#include "Env/SyncOutcome.h"
#include "Environment/AppEnvironment.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/AgentServerWatch.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/RelativeTime.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Empties a layout depth first: nested layouts are cleared before their item is deleted, and an
// item without a widget deletes a null pointer, which does nothing.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Rebuilt from environment signals, never from one of these widgets: deleting now is safe.
        if (QLayout* child = item->layout())
            clear(child);
        delete item->widget();
        delete item;
    }
}

} // namespace

MenuBarView::MenuBarView(AppEnvironment& env, QWidget* parent)
    : QFrame(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(tr("Tarnwick"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* bolt = new QLabel(this);
    bolt->setPixmap(Symbols::icon(QStringLiteral("bolt.heart.fill"), GlassTheme::accent()).pixmap(18, 18));
    header->addWidget(bolt);
    auto* title = new QLabel(tr("Tarnwick"), this);
    title->setFont(Appearance::font(TextStyle::headline));
    header->addWidget(title);
    header->addStretch(1);
    m_spinner = new BusyIndicator(14, this);
    m_spinner->setAccessibleName(tr("Working"));
    header->addWidget(m_spinner);
    column->addLayout(header);

    m_lines = new QVBoxLayout;
    m_lines->setSpacing(6);
    column->addLayout(m_lines);
    // Outside the status lines, which are rebuilt on every change of the environment: the reason
    // stays until the next sync, whatever else moves meanwhile.
    m_syncProblem = new QLabel(this);
    m_syncProblem->setObjectName(QStringLiteral("syncProblem"));
    m_syncProblem->setFont(Appearance::font(TextStyle::caption));
    m_syncProblem->setWordWrap(true);
    m_syncProblem->setTextFormat(Qt::PlainText);
    m_syncProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_syncProblem->hide();
    column->addWidget(m_syncProblem);
    column->addWidget(divider(this));

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    column->addLayout(buttons);
    // The action is moved into a connection whose context is this panel, so it goes with the
    // panel; the buttons kept in members are relabelled by refresh().
    auto addTo = [this, buttons](const QString& symbol, const QString& name, std::function<void()> act) {
        QPushButton* b = addButton(symbol, name);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [act = std::move(act)] { act(); });
        return b;
    };
    // The environment's callbacks may come after the panel is deleted; they test this guard
    // instead of using this.
    QPointer<MenuBarView> self(this);
    addTo(QStringLiteral("macwindow"), tr("Open Dashboard"), [this] { open(AppTab::today); });
    m_scan = addTo(QStringLiteral("arrow.clockwise"), tr("Scan Now"), [this, self] {
        m_env.scanNow([self] {
            if (self)
                self->reload();
        });
    });
    m_sync = addTo(QStringLiteral("arrow.triangle.2.circlepath"), tr("Sync Now"), [this, self] {
        m_env.syncNow(true, [self](const RemoteSyncSummary& summary) {
            if (!self)
                return;
            // A sync that brought nothing must not pass for one that worked.
            const QString problem = SyncOutcome::problem(summary, self->m_env.config().accounts).value_or(QString());
            // The reason is shown before syncFinished is emitted, so a receiver reading
            // syncProblem() already sees it; an empty string means the sync was judged to have
            // worked.
            self->tellSyncOutcome(problem);
            Q_EMIT self->syncFinished(problem);
            self->reload();
        });
    });
    m_accounts = addTo(QStringLiteral("person.crop.circle"), tr("Open Accounts"), [this] { open(AppTab::accounts); });
    addTo(QStringLiteral("exclamationmark.triangle"), tr("Show Needs Attention"),
          [this] { open(AppTab::needsAttention); });
    m_review = addTo(QStringLiteral("checkmark.seal"), tr("Open Agent Review"), [this] { open(AppTab::agentReview); });
    addTo(QStringLiteral("square.and.pencil"), tr("Add Daily Note"), [this] { open(AppTab::journal); });
    addTo(QStringLiteral("doc.text"), tr("Generate Today Report"), [this] { open(AppTab::reports); });
    column->addWidget(divider(this));
    QPushButton* quit = addButton(QString(), tr("Quit Tarnwick"));
    connect(quit, &QPushButton::clicked, this, &MenuBarView::quitRequested);
    column->addWidget(quit);

    // Each of these changes rebuilds the lines; refresh() reads the current values itself and
    // needs no signal arguments.
    for (auto signal : {&AppEnvironment::configChanged, &AppEnvironment::lastScanAtChanged,
                        &AppEnvironment::unresolvedRemindersChanged})
        connect(&m_env, signal, this, &MenuBarView::refresh);
    connect(&m_env, &AppEnvironment::isScanningChanged, this, &MenuBarView::refresh);
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, &MenuBarView::refresh);
    // A reason holds until another sync starts, wherever that one was asked for.
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, [this](bool busy) {
        // Connected after the refresh above, so a sync that starts first redraws the lines and
        // then hides the old reason.
        if (busy)
            tellSyncOutcome(QString());
    });
    m_agentServer = new AgentServerWatch(m_env, this);
    connect(m_agentServer, &AgentServerWatch::changed, this, &MenuBarView::refresh);
    // Fills the panel once at construction; with no summary fetched yet the lines read "No scan
    // yet" until the first reload() answers.
    refresh();
}

QPushButton* MenuBarView::addButton(const QString& symbol, const QString& name)
{
    auto* b = new QPushButton(name, this);
    // An empty symbol leaves the button without an icon, as for the quit button.
    if (!symbol.isEmpty())
        b->setIcon(Symbols::icon(symbol));
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 5px 10px;"));
    Glass::glassButton(b);
    return b;
}

// Matches the current text exactly, and that text changes with state: while a sync runs "Sync Now"
// reads "Syncing…", so the old label finds nothing and nullptr comes back. The first match in
// child order wins.
QPushButton* MenuBarView::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void MenuBarView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Each time the panel opens, the summary and proposals are fetched again so its figures are
    // current.
    reload();
}

void MenuBarView::reload()
{
    QPointer<MenuBarView> self(this);
    // The two requests answer independently and each answer refreshes on its own; reloaded is
    // emitted from the proposals answer only, so it does not mean that the summary has arrived
    // too.
    m_env.todaySummary([self](TodaySummary summary) {
        if (!self)
            return;
        self->m_summary = std::move(summary);
        self->refresh();
    });
    m_env.proposals([self](const std::vector<PendingProposal>& all) {
        if (!self)
            return;
        // Only proposals whose status is pending are counted.
        self->m_pendingProposals = std::count_if(all.begin(), all.end(), [](const PendingProposal& p) {
            return p.status == PendingProposalStatus::pending;
        });
        self->refresh();
        Q_EMIT self->reloaded();
    });
}

QString MenuBarView::accountLabel() const
{
    const std::size_t n = m_env.config().accounts.size();
    // With three accounts the button reads "Accounts (3)"; with none it keeps the plain "Open
    // Accounts".
    return n > 0 ? tr("Accounts (%1)").arg(n) : tr("Open Accounts");
}

void MenuBarView::open(AppTab tab)
{
    // The tab is stored by its case name, the raw value, before the window is asked to come
    // forward.
    m_env.setSelectedTab(rawValue(tab));
    Q_EMIT openWindowRequested();
}

void MenuBarView::addRow(const QString& symbol, const QString& text, const std::optional<QColor>& tint,
                         const QString& note)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    // Without a tint the icon takes the palette's secondary colour; a non-empty note is attached
    // to the text as the figure's explanation.
    const QColor ink = tint ? *tint : Appearance::secondary(palette());
    icon->setPixmap(Symbols::icon(symbol, ink).pixmap(16, 16));
    row->addWidget(icon);
    auto* label = new QLabel(text);
    label->setFont(Appearance::font(TextStyle::body, QFont::Normal, true));
    if (!note.isEmpty())
        FigureNotes::explain(label, note);
    row->addWidget(label);
    row->addStretch(1);
    m_lines->addLayout(row);
}

QString MenuBarView::syncProblem() const
{
    return m_syncProblem->text();
}

void MenuBarView::tellSyncOutcome(const QString& problem)
{
    m_syncProblem->setText(problem);
    m_syncProblem->setAccessibleName(problem);
    m_syncProblem->setVisible(!problem.isEmpty());
    // The reason also becomes the sync button's accessible description. The size is adjusted only
    // while the panel is visible, so its height follows the wrapped text appearing or going.
    m_sync->setAccessibleDescription(problem);
    if (isVisible())
        adjustSize();
}

// Rebuilds every status line from scratch on each call. The agent-server line puts the state after
// "MCP: " in green when a client is connected, puts the lowercased state after "MCP " in blue
// while it is running with none, and shows an uncoloured "MCP stopped" otherwise.
void MenuBarView::refresh()
{
    const bool scanning = m_env.isScanning();
    const bool syncing = m_env.isSyncing();
    // The spinner shows while either a scan or a sync runs.
    m_spinner->setVisible(scanning || syncing);

    clear(m_lines);
    if (m_summary) {
        const TodaySummary& s = *m_summary;
        addRow(QStringLiteral("folder"),
               Plural::count(s.activeProjects, QStringLiteral("active project"), QStringLiteral("active projects")),
               {});
        addRow(QStringLiteral("checkmark.seal"),
               Plural::count(s.totalCommits, QStringLiteral("commit"), QStringLiteral("commits")) +
                   QStringLiteral(" today"),
               {});
        // Tinted only from one repository up: 0 keeps the neutral colour and 1 or more turns the
        // icon blue; the commit line below does the same with the accent colour.
        addRow(QStringLiteral("arrow.up.circle"), QString::number(s.needsPushCount) + QStringLiteral(" need push"),
               s.needsPushCount >= 1 ? std::optional<QColor>(GlassTheme::blue()) : std::nullopt,
               FigureNotes::needsPushRepositories());
        addRow(QStringLiteral("pencil.circle"), QString::number(s.needsCommitCount) + QStringLiteral(" need commit"),
               s.needsCommitCount >= 1 ? std::optional<QColor>(GlassTheme::accent()) : std::nullopt,
               FigureNotes::needsCommitRepositories());
    } else {
        auto* none = new QLabel(tr("No scan yet"));
        Appearance::markSecondary(none);
        m_lines->addWidget(none);
    }
    const std::size_t reminders = m_env.unresolvedReminders().size();
    // Shown only when at least one reminder is unresolved.
    if (reminders > 0)
        addRow(QStringLiteral("exclamationmark.bubble"),
               Plural::count(qint64(reminders), QStringLiteral("reminder"), QStringLiteral("reminders")),
               GlassTheme::accent());
    // Listening is not connected: the line says whether an agent holds a connection.
    if (m_agentServer->running())
        addRow(QStringLiteral("bolt.horizontal.circle.fill"),
               m_agentServer->clients() > 0 ? QStringLiteral("MCP: ") + m_agentServer->state()
                                            : QStringLiteral("MCP ") + m_agentServer->state().toLower(),
               m_agentServer->clients() > 0 ? GlassTheme::green() : GlassTheme::blue(), m_agentServer->note());
    else
        addRow(QStringLiteral("bolt.horizontal.circle"), QStringLiteral("MCP stopped"), {}, m_agentServer->note());
    if (m_pendingProposals >= 1)
        addRow(QStringLiteral("checkmark.seal"),
               Plural::count(m_pendingProposals, QStringLiteral("proposal"), QStringLiteral("proposals")) +
                   QStringLiteral(" to review"),
               GlassTheme::accent());
    // Appears only once a scan time is known, as a single label rather than an icon row.
    if (const auto& last = m_env.lastScanAt()) {
        auto* when = new QLabel(tr("Last scan: ") + RelativeTime::shortTime(*last));
        when->setObjectName(QStringLiteral("lastScan"));
        when->setFont(Appearance::font(TextStyle::caption));
        Appearance::markSecondary(when);
        m_lines->addWidget(when);
    }

    m_scan->setText(scanning ? tr("Scanning…") : tr("Scan Now"));
    // Disabled while busy, so this panel cannot ask for a second scan or sync meanwhile.
    m_scan->setEnabled(!scanning);
    m_sync->setText(syncing ? tr("Syncing…") : tr("Sync Now"));
    m_sync->setEnabled(!syncing);
    m_accounts->setText(accountLabel());
    // With two pending proposals the button reads "Open Agent Review (2)".
    m_review->setText(m_pendingProposals >= 1 ? tr("Open Agent Review (%1)").arg(m_pendingProposals)
                                              : tr("Open Agent Review"));
}

QStringList MenuBarView::statusLines() const
{
    QStringList texts;
    // Walks the lines in the order they are shown and returns the text of each one's label.
    for (int i = 0; i < m_lines->count(); ++i) {
        QLayoutItem* item = m_lines->itemAt(i);
        // A status line is icon, text and spacer; the other entries are single labels.
        QWidget* w = item->layout() ? item->layout()->itemAt(1)->widget() : item->widget();
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.append(label->text());
    }
    return texts;
}
