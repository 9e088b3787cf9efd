/*
 * Builds one Activity row as a card whose whole body is thrown away and rebuilt whenever the row,
 * the owner, the open state or the publish state changes. rebuild stacks a header, a counts line,
 * optional pills, the detail while open, and the publish block for a row without a remote. Opening
 * the row through the header's toggle reaches setExpanded, which rebuilds and then starts
 * loadCommits. That commit read fills m_commits once, and the detail shows a spinner until it
 * does. Both toggles put their state change on the event loop, because the change deletes the
 * button that sent the signal.
 */
#include "ActivityRowView.h"

#include "Environment/AppEnvironment.h"
#include "Sync/PublishTips.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/AheadBehind.h"
#include "UI/Components/BranchText.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/CommitTimeline.h"
#include "UI/Components/DurationText.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UI/Components/ScreenPage.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// A flat button whose whole area, labels included, toggles; it draws nothing of its own.
class HeaderButton : public QAbstractButton {
public:
    // The header's labels live in a layout set on this button, so a click anywhere on the name,
    // pill or branch toggles the row.
    explicit HeaderButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // A button's own policy never shrinks below its hint: a long name would widen the screen.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The button has no size of its own; it takes its size from the layout buildHeader installs,
    // and reports an invalid size without one.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // Paints nothing, so only the child labels show, while the whole area still takes clicks and
    // focus.
    void paintEvent(QPaintEvent*) override {}
};

// Lays out icon, number and label in a row. The object name is "metric-" plus the label, and the
// accessible name reads, for example, "2 ahead".
QWidget* countMetric(const QString& symbol, qint64 value, const QString& label, const QColor& tint, QWidget* parent)
{
    auto* m = new QWidget(parent);
    m->setObjectName(QStringLiteral("metric-") + label);
    auto* row = new QHBoxLayout(m);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(Labels::symbol(symbol, tint, TextStyle::caption2, m));
    row->addWidget(Labels::text(QString::number(value), TextStyle::callout, QFont::Medium, false, m));
    row->addWidget(Labels::text(label, TextStyle::caption2, QFont::Normal, true, m));
    m->setAccessibleName(QStringLiteral("%1 %2").arg(value).arg(label));
    return m;
}

// Puts a caption above a bold value. The accessible name joins the two, for example "Ahead: 3".
// The caption colour is read from parent's palette, so parent must not be null.
QWidget* miniStat(const QString& title, const QString& symbol, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("mini-") + title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = Labels::iconText(symbol, title, Appearance::secondary(parent->palette()), TextStyle::caption2, box);
    Appearance::markSecondary(caption->findChild<QLabel*>(QStringLiteral("text")));
    column->addWidget(caption);
    auto* figure = Labels::text(value, TextStyle::callout, QFont::DemiBold, false, box);
    figure->setObjectName(QStringLiteral("value"));
    column->addWidget(figure);
    box->setAccessibleName(title + QStringLiteral(": ") + value);
    return box;
}

} // namespace

ActivityRowView::ActivityRowView(AppEnvironment& env, const ActivityRow& row,
                                 const std::optional<QString>& accountOwner, QWidget* parent)
    : GlassCard(false, nullptr, parent)
    , m_env(env)
    , m_row(row)
    , m_accountOwner(accountOwner)
{
    setObjectName(QStringLiteral("activityRow"));
    // The card's own column adds no gaps; the body's column sets them, at 8.
    static_cast<QVBoxLayout*>(layout())->setSpacing(0);
    // Filling the card, so that wrapped notes take the card's width.
    layout()->setAlignment(Qt::Alignment());
    rebuild();
}

qint64 ActivityRowView::dirtyFiles(const GitFileCounts& files)
{
    return files.total();
}

QString ActivityRowView::branchText(const QString& branch)
{
    // An empty branch shows as an em dash, not as blank space.
    return branch.isEmpty() ? QStringLiteral("—") : branch;
}

void ActivityRowView::setRow(const ActivityRow& row, const std::optional<QString>& accountOwner)
{
    // Does not read commits again, so the shown commits stay those read the first time the row
    // opened.
    m_row = row;
    m_accountOwner = accountOwner;
    rebuild();
}

void ActivityRowView::setExpanded(bool expanded)
{
    // Returning on an unchanged state avoids a needless rebuild of the whole body.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    rebuild();
    // When the row closes, loadCommits returns at once, since m_expanded is false.
    loadCommits();
}

void ActivityRowView::setShowPublish(bool show)
{
    if (m_showPublish == show)
        return;
    m_showPublish = show;
    rebuild();
}

void ActivityRowView::loadCommits()
{
    // Read once in the row's life; a second opening while the first read runs waits for it.
    if (!m_expanded || m_loadedDetail || m_loading)
        return;
    m_loading = true;
    ++m_commitLoads;
    QPointer<ActivityRowView> self(this);
    m_env.recentCommits(m_row.repoID, commitLimit, [self](std::vector<CommitRecord> commits) {
        if (!self)
            return;
        self->m_loading = false;
        self->m_commits = std::move(commits);
        self->m_loadedDetail = true;
        // A row closed before the reply stores the commits without rebuilding; the next opening
        // shows them straight away, with no spinner.
        if (self->m_expanded)
            self->rebuild();
        // Emitted whether the row is open or not.
        Q_EMIT self->commitsLoaded();
    });
}

void ActivityRowView::rebuild()
{
    setAccessibleName(m_row.name);
    // Replaced whole: the parts depend on the row, the owner and the open states together.
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addWidget(buildCounts());
    if (QWidget* pills = buildPills())
        column->addWidget(pills);
    if (m_expanded)
        column->addWidget(buildDetail());
    if (!m_row.hasRemote)
        column->addWidget(buildPublish());
    layout()->addWidget(m_body);
}

QWidget* ActivityRowView::buildHeader()
{
    auto* bar = new QWidget(m_body);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor secondary = Appearance::secondary(palette());

    auto* button = new HeaderButton(bar);
    button->setObjectName(QStringLiteral("rowHeader"));
    button->setAccessibleName(m_row.name);
    // The state is set before the toggled connection exists, so building the header emits nothing
    // into setExpanded.
    button->setChecked(m_expanded);
    AccessibleRoles::disclosure(button);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(6);
    inside->addWidget(Labels::symbol(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                     secondary, TextStyle::caption2, button));
    QLabel* name = Labels::elided(m_row.name, TextStyle::headline, QFont::Normal, Qt::ElideRight, button);
    name->setObjectName(QStringLiteral("repoName"));
    inside->addWidget(name);
    if (m_row.workedToday) {
        const QColor teal = GlassTheme::status(RepoStatus::activeToday);
        auto* today = new GlassPill(tr("today"), {}, teal, true, button);
        today->setObjectName(QStringLiteral("todayPill"));
        inside->addWidget(today);
    }
    // The stretch pushes the branch to the right edge, and the name elides when space runs short.
    inside->addSpacing(8);
    inside->addStretch(1);
    auto* branch = Labels::iconText(QStringLiteral("arrow.triangle.branch"), BranchText::of(m_row.branch, m_row.localPath), secondary,
                                    TextStyle::caption, button, QFont::Medium, 4, Qt::ElideRight);
    branch->setObjectName(QStringLiteral("branch"));
    Appearance::markSecondary(branch->findChild<QLabel*>(QStringLiteral("text")));
    inside->addWidget(branch);
    // Queued: the toggle rebuilds the row, and with it this very button.
    connect(button, &QAbstractButton::toggled, this, [this](bool checked) {
        QMetaObject::invokeMethod(
            this, [this, checked] { setExpanded(checked); }, Qt::QueuedConnection);
    });
    // Each rebuild makes a new button, so headerButton always returns the one now shown.
    m_header = button;
    row->addWidget(button, 1);

    auto* menu = new RepoActionsMenu({.path = m_row.localPath,
                                      .name = m_row.name,
                                      .branch = m_row.branch,
                                      .hasRemote = m_row.hasRemote,
                                      .accountOwner = m_accountOwner},
                                     {}, bar);
    row->addWidget(menu);
    return bar;
}

QWidget* ActivityRowView::buildCounts()
{
    auto* line = new QWidget(m_body);
    line->setObjectName(QStringLiteral("counts"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const QColor secondary = Appearance::secondary(palette());
    const qint64 dirty = dirtyFiles(m_row.files);
    // Each metric appears only from 1 upward. With ahead 2 and behind 0, only the ahead metric
    // goes into the AheadBehind group.
    if (m_row.commitsToday >= 1)
        row->addWidget(
            countMetric(QStringLiteral("checkmark.seal"), m_row.commitsToday, tr("today"), GlassTheme::accent(), line));
    if (dirty >= 1)
        row->addWidget(countMetric(QStringLiteral("pencil"), dirty, Plural::noun(dirty, tr("file"), tr("files")),
                                   secondary, line));
    if (m_row.ahead >= 1 || m_row.behind >= 1) {
        auto* aheadBehind = new AheadBehind(m_row.ahead, m_row.behind, row->spacing(), line);
        if (m_row.ahead >= 1)
            aheadBehind->row()->addWidget(
                countMetric(QStringLiteral("arrow.up"), m_row.ahead, tr("ahead"), GlassTheme::blue(), line));
        if (m_row.behind >= 1)
            aheadBehind->row()->addWidget(
                countMetric(QStringLiteral("arrow.down"), m_row.behind, tr("behind"), GlassTheme::purple(), line));
        row->addWidget(aheadBehind);
    }
    row->addStretch(1);
    // Dated by real work, the rule the screen's rows are ordered by.
    if (m_row.lastWorkAt) {
        // The label shows a relative time, and the tooltip gives the exact month, day and time.
        auto* when = Labels::text(RelativeTime::named(*m_row.lastWorkAt, m_env.now()), TextStyle::caption2,
                                  QFont::Normal, true, line);
        when->setObjectName(QStringLiteral("lastActivity"));
        when->setToolTip(RelativeTime::monthDayTime(*m_row.lastWorkAt));
        row->addWidget(when);
    }
    return line;
}

QWidget* ActivityRowView::buildPills()
{
    // Returns null when there is neither a status nor a sync state; rebuild then adds nothing.
    if (m_row.statuses.empty() && !m_row.syncStatus)
        return nullptr;
    auto* pills = new QWidget(m_body);
    pills->setObjectName(QStringLiteral("pills"));
    auto* flow = new FlowRow(6, pills);
    for (RepoStatus status : StatusPill::shown(m_row.statuses)) {
        // The flag marks a repository that has a remote but no upstream branch.
        auto* pill = new StatusPill(status, m_row.hasRemote && !m_row.hasUpstream, pills);
        // Only the error pill carries the scan error as its reason.
        if (status == RepoStatus::error && m_row.scanError)
            pill->setReason(*m_row.scanError);
        flow->addWidget(pill);
    }
    if (m_row.syncStatus)
        flow->addWidget(new SyncStatusPill(*m_row.syncStatus, pills));
    return pills;
}

QWidget* ActivityRowView::buildDetail()
{
    auto* detail = new QWidget(m_body);
    detail->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(8);
    column->addWidget(Labels::divider(0.105, detail));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(24);
    stats->addWidget(
        miniStat(tr("Today"), QStringLiteral("checkmark.seal"), QString::number(m_row.commitsToday), detail));
    stats->addWidget(miniStat(tr("Time today"), QStringLiteral("timer"),
                              DurationText::compact(m_row.estimatedSecondsToday), detail));
    if (m_row.ahead >= 1)
        stats->addWidget(miniStat(tr("Ahead"), QStringLiteral("arrow.up"), QString::number(m_row.ahead), detail));
    if (m_row.behind >= 1)
        stats->addWidget(miniStat(tr("Behind"), QStringLiteral("arrow.down"), QString::number(m_row.behind), detail));
    stats->addStretch(1);
    column->addLayout(stats);
    column->addWidget(Labels::text(tr("Recent commits"), TextStyle::caption, QFont::DemiBold, true, detail));
    // On the first opening, rebuild runs before loadCommits starts, so the spinner shows until the
    // reply triggers a fresh rebuild.
    if (!m_loadedDetail) {
        auto* spinner = new BusyIndicator(14, detail);
        spinner->setObjectName(QStringLiteral("commitsLoading"));
        column->addWidget(spinner);
    } else {
        column->addWidget(new CommitTimeline(m_commits, detail));
    }
    return detail;
}

QWidget* ActivityRowView::buildPublish()
{
    auto* box = new QWidget(m_body);
    box->setObjectName(QStringLiteral("publish"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* toggle = new QToolButton(box);
    toggle->setObjectName(QStringLiteral("publishToggle"));
    toggle->setText(tr("Publish to GitHub"));
    // Every row has one: the name says which repository it publishes.
    toggle->setAccessibleName(tr("Publish %1 to GitHub").arg(m_row.name));
    toggle->setIcon(Symbols::icon(QStringLiteral("arrow.up.forward.app"), GlassTheme::accent()));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // As with the header, the state is set before the connection, so building the block emits
    // nothing.
    toggle->setChecked(m_showPublish);
    AccessibleRoles::disclosure(toggle);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setFont(Appearance::font(TextStyle::caption, QFont::Medium));
    QPalette accent = toggle->palette();
    accent.setColor(QPalette::ButtonText, GlassTheme::accent());
    toggle->setPalette(accent);
    // Queued for the same reason as the header: setShowPublish rebuilds the body, and with it this
    // toggle.
    connect(toggle, &QToolButton::toggled, this, [this](bool checked) {
        QMetaObject::invokeMethod(
            this, [this, checked] { setShowPublish(checked); }, Qt::QueuedConnection);
    });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    if (m_showPublish) {
        auto* content = new QWidget(box);
        auto* inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 4, 0, 0);
        inner->setSpacing(8);
        auto* note = Labels::text(tr("Create the repository on GitHub, add the remote and push (pick one):"),
                                  TextStyle::caption, QFont::Normal, true, content);
        note->setWordWrap(true);
        inner->addWidget(note);
        // The owner may be absent when no account is connected; the commands are built from
        // whatever is passed.
        for (const QString& command : PublishTips::commands(m_accountOwner, m_row.name, m_row.localPath, m_row.branch))
            inner->addWidget(new CommandChip(command, content));
        column->addWidget(content);
    }
    return box;
}
