/*
 * Puts "Scan Now" and "Sync Now" buttons on a screen. The buttons' state follows the environment's
 * busy signals, not the clicks, so a run started anywhere shows here. Clicks ask the environment
 * to run. The completion callbacks check a QPointer before touching the toolbar or reloading the
 * screen. `apply`, `attach` and `of` store the toolbar in a dynamic property of the screen widget
 * so the window can find it later.
 */
#include "ScanSyncToolbar.h"

#include "BusyIndicator.h"
#include "Env/SyncOutcome.h"
#include "Environment/AppEnvironment.h"
#include "Theme/Glass.h"
#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QToolTip>

namespace {

constexpr const char* toolbarProperty = "tarnwickToolbar";

} // namespace

ScanSyncToolbar::ScanSyncToolbar(AppEnvironment& env, Reload onReload, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_onReload(std::move(onReload))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_scan = makeAction(tr("Scan Now"), QStringLiteral("arrow.clockwise"), tr("Scan Now (Ctrl+R)"), tr("Scanning…"));
    m_sync = makeAction(tr("Sync Now"), QStringLiteral("arrow.triangle.2.circlepath"), tr("Sync Now (Ctrl+Shift+S)"),
                        tr("Syncing…"));
    row->addWidget(m_scan.button);
    row->addWidget(m_sync.button);

    // The run is the environment's, not the screen's: leaving the screen does not stop it. The
    // reload goes to the screen only while the toolbar (and so its screen) still exists.
    QPointer<ScanSyncToolbar> self(this);
    // The scan completion uses only `self` and its copy of the reload, so it does nothing once the
    // toolbar has been destroyed.
    connect(m_scan.button, &QToolButton::clicked, this, [this, self] {
        m_env.scanNow([self, reload = m_onReload] {
            if (self && reload)
                reload();
        });
    });
    connect(m_sync.button, &QToolButton::clicked, this, [this, self] {
        m_env.syncNow(true, [this, self, reload = m_onReload](const RemoteSyncSummary& summary) {
            if (!self)
                return;
            // No problem yields an empty string, which returns the tooltip to the idle help and
            // clears the accessible description.
            tellSyncOutcome(SyncOutcome::problem(summary, m_env.config().accounts).value_or(QString()));
            if (reload)
                reload();
        });
    });
    connect(&m_env, &AppEnvironment::isScanningChanged, this, [this](bool busy) { show(m_scan, busy); });
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, [this](bool busy) { show(m_sync, busy); });
    // Matches a run already in progress when the toolbar is built, for example one started from
    // another screen.
    show(m_scan, m_env.isScanning());
    show(m_sync, m_env.isSyncing());
}

ScanSyncToolbar::Action ScanSyncToolbar::makeAction(const QString& title, const QString& symbol,
                                                    const QString& idleHelp, const QString& busyHelp)
{
    Action a;
    a.title = title;
    a.symbol = symbol;
    a.idleHelp = idleHelp;
    a.busyHelp = busyHelp;
    a.button = new QToolButton(this);
    a.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    a.button->setText(title);
    a.button->setIcon(Symbols::icon(symbol));
    a.button->setAccessibleName(title);
    a.button->setAutoRaise(false);
    Glass::glassButton(a.button);
    // Busy, the label gives way to the spinner; the button keeps its idle size so nothing jumps.
    a.button->setMinimumSize(a.button->sizeHint());
    // A layout on the button itself centres the spinner over the button's face.
    auto* centre = new QHBoxLayout(a.button);
    centre->setContentsMargins(0, 0, 0, 0);
    a.spinner = new BusyIndicator(14, a.button);
    a.spinner->hide();
    centre->addWidget(a.spinner, 0, Qt::AlignCenter);
    return a;
}

void ScanSyncToolbar::show(Action& a, bool busy)
{
    a.button->setText(busy ? QString() : a.title);
    a.button->setIcon(busy ? QIcon() : Symbols::icon(a.symbol));
    a.button->setToolTip(busy ? a.busyHelp : a.idleHelp);
    // Starting a sync clears the previous sync's problem text.
    if (busy && &a == &m_sync)
        m_syncProblem.clear();
    // Disabled while busy, so this button cannot start a second run of the same kind.
    a.button->setEnabled(!busy);
    a.spinner->setVisible(busy);
}

void ScanSyncToolbar::tellSyncOutcome(const QString& problem)
{
    // A sync that brought nothing must not pass for one that worked: the reason stays on the
    // button and shows beside it for a while, without taking the focus.
    m_syncProblem = problem;
    QToolButton* button = m_sync.button;
    button->setAccessibleDescription(problem);
    button->setToolTip(problem.isEmpty() ? m_sync.idleHelp : problem);
    // Shown just below the button's bottom-left corner for 10000 ms; a hidden button shows
    // nothing, though the text still goes into its tooltip.
    if (!problem.isEmpty() && button->isVisible())
        QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), problem, button, QRect(), 10000);
}

ScanSyncToolbar* ScanSyncToolbar::apply(QWidget* screen, AppEnvironment& env, Reload onReload)
{
    auto* toolbar = new ScanSyncToolbar(env, std::move(onReload), screen);
    attach(screen, toolbar);
    return toolbar;
}

void ScanSyncToolbar::attach(QWidget* screen, QWidget* toolbar)
{
    // Hidden because it is a child of the screen but is meant to be shown by the window, which
    // finds it through `of`.
    toolbar->hide();
    screen->setProperty(toolbarProperty, QVariant::fromValue(toolbar));
}

QWidget* ScanSyncToolbar::of(QWidget* screen)
{
    // A null screen, or one without the property, yields a null pointer.
    return screen ? screen->property(toolbarProperty).value<QWidget*>() : nullptr;
}
