#include "TrayController.h"

#include "MenuBarView.h"
#include "UI/Components/TarnwickLogo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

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

    m_menu = new QMenu;
    m_menu->setAccessibleName(tr("Tarnwick"));
    connect(m_menu, &QMenu::aboutToShow, this, &TrayController::fillMenu);
    fillMenu();

    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(TarnwickLogo::pixmap(side));
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setToolTip(QStringLiteral("Tarnwick"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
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
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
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
    QRect anchor = m_icon->geometry();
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
