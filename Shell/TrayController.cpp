#include "TrayController.h"

#include "AppIcon.h"
#include "Environment/AppEnvironment.h"
#include "MenuBarView.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QString watcherService()
{
    return QStringLiteral("org.kde.StatusNotifierWatcher");
}

QString watcherPath()
{
    return QStringLiteral("/StatusNotifierWatcher");
}

// A status-notifier watcher is on the bus and says a host (a panel) listens to it.
bool statusNotifierHostReady(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService()))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService(), watcherPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService() << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayController::TrayController(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    m_popover = new MenuBarView(m_env);
    // A panel that closes when the user clicks elsewhere or presses Escape, as the tray's own
    // menus do. A tool window rather than a popup: assistive technology lists no popup among the
    // program's windows, so a popup panel could not be read or used with it.
    m_popover->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popover->installEventFilter(this);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setWindowTitle(QStringLiteral("Tarnwick"));
    connect(m_popover, &MenuBarView::openWindowRequested, this, [this] {
        m_popover->hide();
        Q_EMIT openWindowRequested();
    });
    connect(m_popover, &MenuBarView::quitRequested, this, &TrayController::quitRequested);
    connect(m_popover, &MenuBarView::syncFinished, this, &TrayController::reportSync);
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, [this](bool busy) {
        if (busy && !m_syncProblem.isEmpty())
            reportSync(QString());
    });

    m_menu = new QMenu;
    m_menu->setAccessibleName(tr("Tarnwick"));
    connect(m_menu, &QMenu::aboutToShow, this, &TrayController::fillMenu);
    fillMenu();

    // Qt decides once per process, at the first tray call, whether the status-notifier protocol
    // is there; asked before the panel has started, it would never use it. So nothing of the tray
    // is touched until a host is on the bus (or there is no bus to wait on).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || statusNotifierHostReady(bus)) {
        showIcon();
        return;
    }
    m_hostWatcher = new QDBusServiceWatcher(watcherService(), bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_hostWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayController::considerHost);
    // A watcher may be there before any host registers with it.
    bus.connect(watcherService(), watcherPath(), watcherService(), QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(considerHost()));
    QTimer::singleShot(hostGraceMs, this, &TrayController::showIcon);
}

void TrayController::considerHost()
{
    if (!m_icon && statusNotifierHostReady(QDBusConnection::sessionBus()))
        showIcon();
}

void TrayController::showIcon()
{
    if (m_icon)
        return;
    if (m_hostWatcher) {
        QDBusConnection::sessionBus().disconnect(watcherService(), watcherPath(), watcherService(),
                                                 QStringLiteral("StatusNotifierHostRegistered"), this,
                                                 SLOT(considerHost()));
        delete m_hostWatcher;
        m_hostWatcher = nullptr;
    }
    m_icon = new QSystemTrayIcon(AppIcon::icon(), this);
    m_icon->setToolTip(toolTip());
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    // Shown whether or not a tray is there now: the X11 protocol shows it once one arrives.
    m_icon->show();
}

QString TrayController::notificationTitle()
{
    return tr("Sync Now");
}

QString TrayController::toolTip() const
{
    return m_syncProblem.isEmpty() ? QStringLiteral("Tarnwick") : QStringLiteral("Tarnwick\n") + m_syncProblem;
}

void TrayController::reportSync(const QString& problem)
{
    m_syncProblem = problem;
    if (m_icon)
        m_icon->setToolTip(toolTip());
    if (problem.isEmpty())
        return;
    // The panel shows the reason itself while it is open; a sync pressed in the menu, or one the
    // panel was closed on, would otherwise end without a word.
    if (m_icon && !m_popover->isVisible())
        m_icon->showMessage(notificationTitle(), problem, QSystemTrayIcon::Information, 10000);
    Q_EMIT syncProblemReported(problem);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popover) {
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (escape || event->type() == QEvent::WindowDeactivate)
            m_popover->hide();
    }
    return QObject::eventFilter(watched, event);
}

TrayController::~TrayController()
{
    // Its last events must not reach the filter while it is half destroyed.
    if (m_popover)
        m_popover->removeEventFilter(this);
    delete m_popover;
    delete m_menu;
}

bool TrayController::isShown() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::fillMenu()
{
    // The panel's buttons as they read now: same titles, same disabled states, same actions.
    m_menu->clear();
    const QList<QPushButton*> buttons = m_popover->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b == buttons.last())
            m_menu->addSeparator();
        QAction* a = m_menu->addAction(b->icon(), b->text());
        a->setEnabled(b->isEnabled());
        connect(a, &QAction::triggered, b, &QPushButton::click);
    }
}

void TrayController::togglePopover()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_popover->adjustSize();
    // Under the icon where the tray says where it is; else at the pointer. The compositor may
    // move it either way.
    QRect anchor = m_icon ? m_icon->geometry() : QRect();
    if (!anchor.isValid())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    QPoint at(anchor.center().x() - m_popover->width() / 2, anchor.bottom() + 4);
    if (QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (at.y() + m_popover->height() > area.bottom())
            at.setY(anchor.top() - m_popover->height() - 4);
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popover->width())));
        at.setY(std::max(at.y(), area.top()));
    }
    m_popover->move(at);
    m_popover->show();
    m_popover->activateWindow();
}
