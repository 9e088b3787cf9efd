#include "MainWindow.h"

#include "Environment/AppEnvironment.h"
#include "RootView.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

const QString geometryKey = QStringLiteral("window/geometry");
// Earlier versions kept the tab here; every start is on Today, so it is no longer read and goes at
// the next save.
const QString oldTabKey = QStringLiteral("window/selectedTab");

} // namespace

MainWindow::MainWindow(AppEnvironment& env, QWidget* parent)
    : QMainWindow(parent)
    , m_env(env)
    , m_root(new RootView(env, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(titleFor(m_root->navigationTitle()));
    setAccessibleName(QStringLiteral("Tarnwick"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    // A scaled screen has fewer points than pixels: at a scale of 2 a 1440-pixel screen is 720
    // points high, less than the default height; a laptop's 768 pixels less its panel hold the
    // default height but not a title bar over it. The window never starts larger than the space
    // free. The frame is the window manager's and unknown until it has framed the window: a title
    // bar of the style's height stands in for it until then (fitFrame).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QMargins titleBar(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    place(firstGeometry(screen ? screen->availableGeometry() : QRect(), titleBar), titleBar);
    connect(m_root, &RootView::navigationTitleChanged, this,
            [this](const QString& title) { setWindowTitle(titleFor(title)); });
}

QSize MainWindow::fitted(const QSize& wanted, const QSize& available)
{
    return available.isEmpty() ? wanted : wanted.boundedTo(available).expandedTo(minimumContentSize);
}

QRect MainWindow::firstGeometry(const QRect& available, const QMargins& frame)
{
    if (available.isEmpty())
        return {QPoint(frame.left(), frame.top()), defaultSize};
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = fitted(defaultSize, room.isEmpty() ? minimumContentSize : room);
    const QSize outer = size.grownBy(frame);
    // Centred; a window that cannot fit (its minimum on a small screen) keeps its title bar, and
    // with it the way to move the window, inside the area.
    const int x = available.left() + std::max(0, (available.width() - outer.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - outer.height()) / 2);
    return {QPoint(x + frame.left(), y + frame.top()), size};
}

void MainWindow::fitFrame()
{
    if (!m_fitPending || !isVisible() || !windowHandle() || isMaximized() || isFullScreen())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return; // not framed yet (or never: no window manager, nothing to fit)
    m_fitPending = false;
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    if (!available.contains(frameGeometry()))
        place(firstGeometry(available, frame), frame);
}

void MainWindow::place(const QRect& inside, const QMargins& frame)
{
    // Placed by its frame's corner, which the window manager keeps where it is asked to whatever
    // the frame's size; a place asked for the inside lands a title bar lower under some.
    resize(inside.size());
    move(inside.topLeft() - QPoint(frame.left(), frame.top()));
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        if (m_fitPending && !m_fitWatch) {
            // The window manager frames the window after it is shown, and Qt tells of that frame
            // with no event of its own: it is looked for until it is there. A frame that comes
            // later than a few seconds is the user's doing (or a window manager started since):
            // the window is left where it is then.
            m_fitWatch = new QTimer(this);
            m_fitWatch->setInterval(50);
            connect(m_fitWatch, &QTimer::timeout, this, [this] {
                fitFrame();
                if (!m_fitPending || m_fitClock.hasExpired(3000)) {
                    m_fitPending = false;
                    m_fitWatch->stop();
                }
            });
            m_fitClock.start();
            m_fitWatch->start();
        }
        fitFrame();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        fitFrame();
        break;
    default:
        break;
    }
    return handled;
}

QString MainWindow::titleFor(const QString& navigationTitle)
{
    const QString product = QStringLiteral("Tarnwick");
    return navigationTitle.isEmpty() ? product : navigationTitle + QStringLiteral(" — ") + product;
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::restoreState(const QSettings& settings)
{
    const QByteArray geometry = settings.value(geometryKey).toByteArray();
    // Last run's place was the user's choice (or was fitted then): it stands as it was.
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        m_fitPending = false;
}

void MainWindow::saveState(QSettings& settings) const
{
    settings.setValue(geometryKey, saveGeometry());
    settings.remove(oldTabKey);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    Q_EMIT closing();
    // Decided now, not at start: a tray that appeared since keeps Tarnwick reachable, one that
    // went away no longer does.
    if (!m_quitOnClose || m_quitOnClose()) {
        // The quit is deferred until shutdown has flushed; the window stays until then.
        event->ignore();
        Q_EMIT quitRequested();
        return;
    }
    event->accept();
}
