#pragma once

#include <QMainWindow>

#include <functional>

class AppEnvironment;
class QSettings;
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

private:
    AppEnvironment& m_env;
    RootView* m_root;
    std::function<bool()> m_quitOnClose;
};
