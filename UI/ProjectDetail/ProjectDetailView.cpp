/*
 * Builds the detail page of one repository and rebuilds its whole content from the view model
 * whenever the model reports new data, a scan starts or ends, or the copy confirmation changes.
 * The constructor adds a fixed Back button and an empty layout slot. rebuild() drops the previous
 * content and fills the slot with a header, a metadata card, four stat tiles, the action buttons
 * and the commit timeline, in that order. reload() starts a model load once at construction and
 * again on any scan or sync the environment reports; the answer reaches the page only through the
 * model's signals. push() shows a page on a QStackedWidget, keeps the stack's title in step with
 * it and removes it on Back.
 */
#include "ProjectDetailView.h"

#include "Environment/AppEnvironment.h"
#include "Environment/LiveReload.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AdaptiveGrid.h"
#include "UI/Components/BranchText.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/CommitTimeline.h"
#include "UI/Components/CopyFeedback.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/DurationText.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "Util/ShellQuote.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using Appearance::TextStyle;

ProjectDetailView::ProjectDetailView(AppEnvironment& env, const QString& repoID, QWidget* parent)
    : ScreenPage(920, 24, parent)
    , m_env(env)
    , m_vm(repoID)
    , m_feedback(new CopyFeedback(this))
{
    setObjectName(QStringLiteral("screen-projectDetail"));
    auto* back = new QPushButton(Symbols::icon(QStringLiteral("chevron.left")), tr("Projects"), columnWidget());
    back->setObjectName(QStringLiteral("back"));
    back->setAccessibleName(tr("Back"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, &ProjectDetailView::backRequested);
    column()->addWidget(back, 0, Qt::AlignLeft);
    m_slot = new QVBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_slot);
    connect(&m_vm, &ProjectDetailViewModel::changed, this, &ProjectDetailView::rebuild);
    connect(&m_vm, &ProjectDetailViewModel::isScanningChanged, this, &ProjectDetailView::rebuild);
    connect(m_feedback, &CopyFeedback::changed, this, &ProjectDetailView::rebuild);
    // Its own "Scan now" reloads it; a scan or sync started anywhere else does too.
    LiveReload::attach(this, env, LiveReload::Sources(LiveReload::Source::scans) | LiveReload::Source::syncs,
                       [this] { reload(); });
    // rebuild() runs before the first load has answered, so the layout exists and the name and
    // title fall back to the repository id until the model's changed signal arrives.
    rebuild();
    reload();
}

ProjectDetailView* ProjectDetailView::push(QStackedWidget* stack, AppEnvironment& env, const QString& repoID)
{
    // A QPointer, so if that page is deleted while the detail is shown, Back leaves the stack
    // where it is instead of switching to a dangling widget.
    QPointer<QWidget> previous = stack->currentWidget();
    auto* detail = new ProjectDetailView(env, repoID, stack);
    stack->addWidget(detail);
    stack->setCurrentWidget(detail);
    // The host shows the title of the page on top: the repository's name while the detail is there.
    const QString hostTitle = stack->windowTitle();
    stack->setWindowTitle(detail->windowTitle());
    // Later title changes, such as the name arriving after a load, reach the stack only while the
    // detail is current; a page shown over it keeps its own title.
    connect(detail, &QWidget::windowTitleChanged, stack, [stack, detail](const QString& title) {
        if (stack->currentWidget() == detail)
            stack->setWindowTitle(title);
    });
    // The stack is the context object, so this connection ends with the stack; the host's title is
    // restored before the detail leaves.
    connect(detail, &ProjectDetailView::backRequested, stack, [stack, previous, detail, hostTitle] {
        if (previous)
            stack->setCurrentWidget(previous);
        stack->setWindowTitle(hostTitle);
        // removeWidget only takes the page out of the stack's layout and hides it; the stack stays
        // its parent, so it still has to be deleted.
        stack->removeWidget(detail);
        // Later: Back is pressed inside the very widget that goes.
        detail->deleteLater();
    });
    return detail;
}

void ProjectDetailView::reload()
{
    // Each call starts a new load; the model shows only the answer to the one started last.
    m_vm.load(m_env);
}

QString ProjectDetailView::durationText(qint64 seconds)
{
    return DurationText::hoursAndMinutes(seconds);
}

QString ProjectDetailView::statusCommand(const QString& path)
{
    // The && runs git status only if the cd succeeded; the quoting keeps a path with spaces one
    // argument to cd.
    return QStringLiteral("cd ") + ShellQuote::quote(path) + QStringLiteral(" && git status");
}

QPushButton* ProjectDetailView::button(const QString& title) const
{
    // Matches the accessible name, not the visible text, among every button under the current
    // content, nested ones included; the first match wins. The Back button is not under m_content
    // and is never found, and "Copy Remote" gives nullptr when no remote is known.
    for (QPushButton* b : m_content->findChildren<QPushButton*>())
        if (b->accessibleName() == title)
            return b;
    return nullptr;
}

std::optional<QString> ProjectDetailView::copied() const
{
    return m_feedback->copied();
}

void ProjectDetailView::rebuild()
{
    // Name and title are set on every rebuild, the first one included, so they follow the model's
    // fallbacks from id to configured name.
    setAccessibleName(m_vm.displayName());
    // The navigation title: the window names the repository shown.
    setWindowTitle(m_vm.displayName());
    dropContent(m_slot, m_content);
    // The new content has the same parent as the Back button and sits in m_slot below it; each
    // part below reads the model afresh.
    m_content = new QWidget(columnWidget());
    m_content->setObjectName(QStringLiteral("content"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(headerPart(m_content));
    column->addWidget(metaCard(m_content));
    column->addWidget(statsTiles(m_content));
    column->addWidget(actionButtons(m_content));
    column->addWidget(timelineSection(m_content));
    m_slot->addWidget(m_content);
}

// The name takes the left; the stretch pushes the branch label to the right edge of the same row.
QWidget* ProjectDetailView::headerPart(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("header"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    // A long name or branch is shortened at its end; the buttons and tiles below keep their places.
    QLabel* name = Labels::elided(m_vm.displayName(), TextStyle::largeTitle, QFont::Bold, Qt::ElideRight, box);
    name->setObjectName(QStringLiteral("name"));
    top->addWidget(name);
    top->addSpacing(8);
    top->addStretch(1);
    const QString branch = BranchText::of(m_vm.branch(), m_vm.path());
    QWidget* label = Labels::iconText(QStringLiteral("arrow.triangle.branch"), branch, Appearance::secondary(palette()),
                                      TextStyle::callout, box, QFont::Medium, 4, Qt::ElideRight);
    label->setObjectName(QStringLiteral("branch"));
    Appearance::markSecondary(label->findChild<QLabel*>(QStringLiteral("text")));
    top->addWidget(label, 0);
    column->addLayout(top);
    // Statuses are empty before a load or without a configuration; the pill row is then not
    // created at all and takes no space.
    if (!m_vm.statuses().empty()) {
        auto* pills = new QWidget(box);
        pills->setObjectName(QStringLiteral("pills"));
        auto* flow = new FlowRow(6, pills);
        // Only the statuses StatusPill::shown returns get a pill.
        for (RepoStatus status : StatusPill::shown(m_vm.statuses())) {
            // Each pill learns whether the latest scan lacks an upstream; with no snapshot this is
            // false.
            auto* pill = new StatusPill(status, m_vm.snapshot() && m_vm.snapshot()->lacksUpstream(), pills);
            // Only the error pill gets a reason, and only when the scan recorded an error text.
            if (status == RepoStatus::error && m_vm.snapshot() && m_vm.snapshot()->error)
                pill->setReason(*m_vm.snapshot()->error);
            flow->addWidget(pill);
        }
        column->addWidget(pills);
    }
    return box;
}

QWidget* ProjectDetailView::metaCard(QWidget* parent)
{
    // Each metaRow call adds one caption and value row and keeps the caption, so all captions can
    // be aligned once every row exists.
    auto* card = new GlassCard(false, nullptr, parent);
    card->setObjectName(QStringLiteral("metaCard"));
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    column->setSpacing(8);
    QList<QWidget*> captions;
    auto metaRow = [&](const QString& symbolName, const QString& title, const QString& value,
                       const std::optional<QColor>& tint) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QWidget* caption = Labels::iconText(symbolName, title, Appearance::secondary(palette()), TextStyle::caption,
                                            card, QFont::Medium);
        Appearance::markSecondary(caption->findChild<QLabel*>(QStringLiteral("text")));
        captions << caption;
        row->addWidget(caption, 0, Qt::AlignTop);
        // A path or remote on one line, shortened in the middle to the card's width: its ends say the
        // most. An error is read whole: it wraps.
        QLabel* shown = tint ? Labels::wrapping(value, TextStyle::callout, QFont::Normal, false, card)
                             : Labels::elided(value, TextStyle::callout, QFont::Normal, Qt::ElideMiddle, card);
        shown->setObjectName(QStringLiteral("meta-") + title);
        // The accessible name carries the whole value, even when the label shows it elided.
        shown->setAccessibleName(title + QStringLiteral(": ") + value);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (tint)
            Labels::paint(shown, *tint);
        row->addWidget(shown, 1);
        column->addLayout(row);
    };
    metaRow(QStringLiteral("folder"), tr("Path"), m_vm.path(), std::nullopt);
    // With no remote the row is still drawn, with another icon and "no remote" as its value, so
    // the rows below keep their places.
    if (const std::optional<QString> remote = m_vm.remoteURL())
        metaRow(QStringLiteral("link"), tr("Remote"), *remote, std::nullopt);
    else
        metaRow(QStringLiteral("wifi.slash"), tr("Remote"), tr("no remote"), std::nullopt);
    // False when no scan exists yet, so the command chip shows before the first scan.
    const bool folderMissing = m_vm.snapshot() && m_vm.snapshot()->isFolderMissing();
    // Only this row passes a tint, so only the error wraps and is painted red.
    if (m_vm.snapshot() && m_vm.snapshot()->error)
        metaRow(QStringLiteral("exclamationmark.triangle"), tr("Error"), *m_vm.snapshot()->error, GlassTheme::red());
    // The values start in one column: as far in as the widest caption reaches, whatever its language.
    int widest = 0;
    // For example captions 60, 82 and 70 pixels wide all get a fixed width of 82, and the values
    // start at the same point.
    for (QWidget* caption : captions)
        widest = std::max(widest, caption->sizeHint().width());
    for (QWidget* caption : captions)
        caption->setFixedWidth(widest);
    // A command that starts with a cd into a folder that is gone can only fail.
    if (!folderMissing)
        column->addWidget(new CommandChip(statusCommand(m_vm.path()), card));
    return card;
}

QWidget* ProjectDetailView::statsTiles(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("tiles"));
    // Four in a row where they fit, two or one where they don't.
    auto* grid = new AdaptiveGrid(160, 16, 16, box);
    // Both time tiles take the colour of the active-today status; both commit tiles use the
    // accent.
    const QColor teal = GlassTheme::status(RepoStatus::activeToday);
    const struct {
        QString title;
        QString value;
        QString symbol;
        QColor tint;
    } tiles[] = {
        {tr("Commits Today"), QString::number(m_vm.commitsToday()), QStringLiteral("checkmark.seal"),
         GlassTheme::accent()},
        {tr("Commits / Week"), QString::number(m_vm.commitsThisWeek()), QStringLiteral("calendar"),
         GlassTheme::accent()},
        {tr("Time Today"), durationText(m_vm.secondsToday()), QStringLiteral("clock"), teal},
        {tr("Time / Week"), durationText(m_vm.secondsThisWeek()), QStringLiteral("hourglass"), teal},
    };
    for (const auto& t : tiles) {
        auto* tile = new StatTile(t.title, t.value, t.symbol, t.tint, box);
        // Title and value together, so a screen reader says which number is which.
        tile->setAccessibleName(t.title + QStringLiteral(": ") + t.value);
        grid->addWidget(tile);
    }
    return box;
}

QWidget* ProjectDetailView::actionButtons(QWidget* parent)
{
    // No parent yet: the box goes into the GlassGroup returned at the end, which is what the
    // column receives.
    auto* box = new QWidget;
    auto* flow = new FlowRow(8, box);
    // Each action is moved into its click handler; the button is returned so a caller can disable
    // it.
    auto add = [&](const QString& title, const QString& symbolName, std::function<void()> act) {
        auto* b = new QPushButton(Symbols::icon(symbolName), title, box);
        b->setAccessibleName(title);
        Glass::glassButton(b);
        connect(b, &QPushButton::clicked, this, [act = std::move(act)] { act(); });
        flow->addWidget(b);
        return b;
    };
    // Copied into each action, so a button acts on the path as it was at this rebuild.
    const QString path = m_vm.path();
    // A folder that is gone cannot be opened: the buttons stay where they are, disabled, and the
    // card above says why.
    const bool folderMissing = m_vm.snapshot() && m_vm.snapshot()->isFolderMissing();
    // This desktop's file manager takes the place of the other platform's.
    add(tr("Show in File Manager"), QStringLiteral("folder"), [path] {
        // The path goes as it is; unlike the open actions it is not made absolute first.
        DesktopServices::current().revealFolder(path);
    })->setEnabled(!folderMissing);
    add(tr("Open in Terminal"), QStringLiteral("terminal"), [path] {
        ProjectDetailViewModel::open(QStringLiteral("Terminal"), path);
    })->setEnabled(!folderMissing);
    add(tr("Open in VS Code"), QStringLiteral("chevron.left.forwardslash.chevron.right"), [path] {
        ProjectDetailViewModel::open(QStringLiteral("Visual Studio Code"), path);
    })->setEnabled(!folderMissing);
    // An empty optional never equals the path, so this is true only while the confirmation for
    // this same path shows; each CopyFeedback change rebuilds, so the icon follows it.
    const bool pathCopied = m_feedback->copied() == path;
    add(tr("Copy Path"), pathCopied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
        [this, path] { m_feedback->copy(path); });
    // The Copy Remote button exists only while a remote is known.
    if (const std::optional<QString> remote = m_vm.remoteURL()) {
        const bool remoteCopied = m_feedback->copied() == *remote;
        add(tr("Copy Remote"), remoteCopied ? QStringLiteral("checkmark") : QStringLiteral("link"), [this] {
            // Read again: a reload may have taken the remote away since the button was drawn.
            if (const std::optional<QString> now = m_vm.remoteURL())
                m_feedback->copy(*now);
        });
    }
    auto* scan = new QPushButton(Symbols::icon(QStringLiteral("arrow.clockwise")), tr("Scan now"), box);
    scan->setAccessibleName(tr("Scan now"));
    Glass::glassProminentButton(scan);
    // Disabled while the model is scanning; isScanningChanged rebuilds the page, so it is enabled
    // again when the scan and its reload end.
    scan->setEnabled(!m_vm.isScanning());
    connect(scan, &QPushButton::clicked, this, [this] { m_vm.scanNow(m_env); });
    flow->addWidget(scan);
    // Only the group is placed in the column; scan sits in the same flow as the other buttons.
    return new GlassGroup(8, box, parent);
}

QWidget* ProjectDetailView::timelineSection(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("timeline"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(Labels::text(tr("Recent Commits"), TextStyle::title3, QFont::DemiBold, false, box));
    // The timeline receives whatever commits the last load returned; the model requests at most
    // commitLimit of them.
    column->addWidget(new GlassCard(false, new CommitTimeline(m_vm.commits()), box));
    return box;
}
