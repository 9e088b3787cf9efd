#pragma once

#include <QMainWindow>

class AppEnvironment;
class RootView;

// The main window: the root view with the menus. Closing it either hides it (the tray keeps
// Tarnwick reachable) or, with no tray host, asks to quit.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{920, 640};
    static constexpr QSize defaultSize{1080, 760};

    explicit MainWindow(AppEnvironment& env, QWidget* parent = nullptr);

    // `wanted`, no larger than the `available` area of the screen (when one is known), and never
    // smaller than the window's minimum.
    static QSize fitted(const QSize& wanted, const QSize& available);

    RootView* rootView() const { return m_root; }
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
    // Brings the window to the front, showing it when hidden.
    void present();

Q_SIGNALS:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RootView* m_root;
    bool m_quitOnClose = true;
};
