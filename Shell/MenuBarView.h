#pragma once

#include "AppTab.h"
#include "Models/ReportRecords.h"

#include <QColor>
#include <QFrame>

#include <optional>

class AgentServerWatch;
class AppEnvironment;
class BusyIndicator;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The panel of the tray icon: today's totals, reminders, the agent server, proposals to review and
// the last scan above; the everyday actions below. It owns no data: the totals and the proposal
// count it loads itself each time it is shown and after its own scans and syncs, everything else
// it follows live from the environment.
class MenuBarView : public QFrame {
    Q_OBJECT

public:
    static constexpr int panelWidth = 280;

    explicit MenuBarView(AppEnvironment& env, QWidget* parent = nullptr);

    // Loads today's totals, then the proposal count; each is shown as soon as it arrives.
    void reload();
    QString accountLabel() const;
    // The status lines' texts, top to bottom (for tests and assistive technology).
    QStringList statusLines() const;
    // The button showing `text`; none when no button shows it.
    QPushButton* button(const QString& text) const;
    // Why the panel's last Sync Now brought nothing (or not everything) from GitHub; empty once
    // a sync went through or another one started.
    QString syncProblem() const;

Q_SIGNALS:
    // The main window should come to the front (the tab is already selected).
    void openWindowRequested();
    void quitRequested();
    // A reload has stored what it loaded.
    void reloaded();
    // A Sync Now started here has finished; `problem` is empty when every account synced.
    void syncFinished(const QString& problem);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void open(AppTab tab);
    void refresh();
    void addRow(const QString& symbol, const QString& text, const std::optional<QColor>& tint,
                const QString& note = {});
    void tellSyncOutcome(const QString& problem);
    QPushButton* addButton(const QString& symbol, const QString& name);

    AppEnvironment& m_env;
    std::optional<TodaySummary> m_summary;
    qint64 m_pendingProposals = 0;
    BusyIndicator* m_spinner = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QLabel* m_syncProblem = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_sync = nullptr;
    QPushButton* m_accounts = nullptr;
    QPushButton* m_review = nullptr;
    AgentServerWatch* m_agentServer = nullptr;
};
