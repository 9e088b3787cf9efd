#include "MainWindow.h"

#include "Environment/AppEnvironment.h"
#include "RootView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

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
    // points high, less than the default height. The window never starts larger than the space free.
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(fitted(defaultSize, screen ? screen->availableGeometry().size() : QSize()));
    connect(m_root, &RootView::navigationTitleChanged, this,
            [this](const QString& title) { setWindowTitle(titleFor(title)); });
}

QSize MainWindow::fitted(const QSize& wanted, const QSize& available)
{
    return available.isEmpty() ? wanted : wanted.boundedTo(available).expandedTo(minimumContentSize);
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
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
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
