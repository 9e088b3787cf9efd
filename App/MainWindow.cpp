#include "MainWindow.h"

#include "RootView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow(AppEnvironment& env, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new RootView(env, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setAccessibleName(QStringLiteral("Tarnwick"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    // A scaled screen has fewer points than pixels: at a scale of 2 a 1440-pixel screen is 720
    // points high, less than the default height. The window never starts larger than the space free.
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(fitted(defaultSize, screen ? screen->availableGeometry().size() : QSize()));
}

QSize MainWindow::fitted(const QSize& wanted, const QSize& available)
{
    return available.isEmpty() ? wanted : wanted.boundedTo(available).expandedTo(minimumContentSize);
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitOnClose) {
        // The quit is deferred until shutdown has flushed; the window stays until then.
        event->ignore();
        Q_EMIT quitRequested();
        return;
    }
    event->accept();
}
