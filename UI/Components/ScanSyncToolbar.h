#pragma once

#include <QWidget>

#include <functional>

class AppEnvironment;
class BusyIndicator;
class QToolButton;

// The two global actions as toolbar buttons of a screen: "Scan Now" and "Sync Now". Each shows a
// spinner and is disabled while its own operation runs, wherever it was started; after each run
// the screen reloads through the callback it gave.
class ScanSyncToolbar : public QWidget {
    Q_OBJECT

public:
    using Reload = std::function<void()>;

    ScanSyncToolbar(AppEnvironment& env, Reload onReload, QWidget* parent = nullptr);

    // Gives `screen` the toolbar: the window shows it in the screen's header.
    static ScanSyncToolbar* apply(QWidget* screen, AppEnvironment& env, Reload onReload);
    // Gives `screen` a toolbar of its own making, shown where the window shows this one.
    static void attach(QWidget* screen, QWidget* toolbar);
    // The toolbar a screen was given; none when it has none.
    static QWidget* of(QWidget* screen);

    QToolButton* scanButton() const { return m_scan.button; }
    QToolButton* syncButton() const { return m_sync.button; }
    // Why the last sync started here brought nothing (or not all) from GitHub; empty after one
    // that did. Also the sync button's tooltip and accessible description until the next run.
    const QString& syncProblem() const { return m_syncProblem; }

private:
    struct Action {
        QToolButton* button = nullptr;
        BusyIndicator* spinner = nullptr;
        QString title;
        QString symbol;
        QString idleHelp;
        QString busyHelp;
    };
    Action makeAction(const QString& title, const QString& symbol, const QString& idleHelp, const QString& busyHelp);
    void show(Action& action, bool busy);
    void tellSyncOutcome(const QString& problem);

    AppEnvironment& m_env;
    Reload m_onReload;
    Action m_scan;
    Action m_sync;
    QString m_syncProblem;
};
