#include "MainWindow.h"

#include "RootView.h"

#include <QCloseEvent>

MainWindow::MainWindow(AppEnvironment& env, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new RootView(env, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setAccessibleName(QStringLiteral("Tarnwick"));
    setCentralWidget(m_root);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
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
