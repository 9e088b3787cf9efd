#pragma once

#include "Models/GitHubAccount.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;
class BusyIndicator;
class ElidedLabel;
class QLabel;
class QPushButton;
class QTimer;

// The strip along the bottom of the main window: logo, name, version, the live scan and sync
// status, why the last GitHub sync failed when it did, and the product-page link. It follows the environment's busy flags and last scan time,
// and tells the age of the last scan as it grows.
class FooterBar : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit FooterBar(AppEnvironment& env, QWidget* parent = nullptr);
    // The status phrase for the given state: the first rule that applies.
    static QString statusText(bool scanning, bool syncing, const std::optional<QDateTime>& lastScanAt,
                              const QDateTime& now);

    QString statusText() const;
    // Why the last GitHub sync failed, for the first sync-enabled account it failed for; none when
    // every such account synced (or none was ever checked).
    static std::optional<QString> syncProblemText(const std::vector<GitHubAccount>& accounts);
    // The sync problem as the footer shows it now; empty when none is shown.
    QString syncProblem() const;
    // Tests pin "now" so the relative phrase is known.
    void setClock(Clock clock);
    // Seconds until "Scanned … ago" reads differently for a scan `ageSeconds` old: every second
    // in the first minute, then when the minute (hour, day) turns, at least once a minute.
    static int secondsUntilPhraseChanges(qint64 ageSeconds);
    // Whether the phrase is kept current by the footer's own timer now.
    bool isTicking() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    AppEnvironment& m_env;
    Clock m_clock;
    BusyIndicator* m_spinner;
    QLabel* m_status;
    ElidedLabel* m_problem;
    QLabel* m_version;
    QPushButton* m_home;
    // The phrase ages while nothing in the environment changes: a timer moves it on.
    QTimer* m_ticker;
};
