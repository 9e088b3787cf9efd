#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class AppEnvironment;
class BusyIndicator;
class QLabel;
class QPushButton;

// The strip along the bottom of the main window: logo, name, version, the live scan and sync
// status, and the product-page link. It follows the environment's busy flags and last scan time.
class FooterBar : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit FooterBar(AppEnvironment& env, QWidget* parent = nullptr);
    // The status phrase for the given state: the first rule that applies.
    static QString statusText(bool scanning, bool syncing, const std::optional<QDateTime>& lastScanAt,
                              const QDateTime& now);

    QString statusText() const;
    // Tests pin "now" so the relative phrase is known.
    void setClock(Clock clock);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppEnvironment& m_env;
    Clock m_clock;
    BusyIndicator* m_spinner;
    QLabel* m_status;
    QLabel* m_version;
    QPushButton* m_home;
};
