#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include <functional>

class AppEnvironment;
class QSettings;
class QTimer;
class RootView;

// The main window: the root view with the menus. Closing it either hides it (the tray keeps
// Tarnwick reachable) or, with no tray icon shown at that moment, asks to quit. It keeps its size,
// place and tab in the settings its shell gives it.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{920, 640};
    static constexpr QSize defaultSize{1080, 760};

    explicit MainWindow(AppEnvironment& env, QWidget* parent = nullptr);

    // `wanted`, no larger than the `available` area of the screen (when one is known), and never
    // smaller than the window's minimum.
    static QSize fitted(const QSize& wanted, const QSize& available);
    // Where the first window goes (its inside, without the frame): the default size, as far as the
    // `available` area of the screen (panels already left out) holds it with the window manager's
    // `frame` around it, centred there with its title bar inside it. An unknown area leaves the
    // default size at the area's origin.
    static QRect firstGeometry(const QRect& available, const QMargins& frame);

    RootView* rootView() const { return m_root; }
    // Asked each time the window is closed: true quits, false only hides it. Quits when unset.
    void setQuitOnClose(std::function<bool()> decide) { m_quitOnClose = std::move(decide); }
    // Brings the window to the front, showing it when hidden.
    void present();

    // The size and place (where the platform lets a program place its windows) of the last run; a
    // missing or unusable entry leaves the default. The tab is not kept: every start is on Today.
    void restoreState(const QSettings& settings);
    void saveState(QSettings& settings) const;

    // "<screen> — Tarnwick", or the product name alone during the onboarding.
    static QString titleFor(const QString& navigationTitle);

Q_SIGNALS:
    void quitRequested();
    // The window is closing or about to hide: its state is worth keeping now.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Places the first window by the frame the window manager gave it, once that is known.
    void fitFrame();
    // Gives the window the inside `inside`, its frame (of the margins given) around it.
    void place(const QRect& inside, const QMargins& frame);

    AppEnvironment& m_env;
    RootView* m_root;
    std::function<bool()> m_quitOnClose;
    // Until the window manager's frame is known (or the window was placed as last time): the first
    // window still has to be fitted to it.
    bool m_fitPending = true;
    QTimer* m_fitWatch = nullptr;
    QElapsedTimer m_fitClock;
};
