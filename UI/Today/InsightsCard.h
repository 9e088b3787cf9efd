#pragma once

#include "Models/Filters.h"
#include "Models/ReportRecords.h"
#include "UI/Components/GlassCard.h"

#include <optional>

class AppEnvironment;
class QAbstractButton;
class SegmentedPicker;
class QVBoxLayout;
class QWidget;

// A quick overview of a chosen period (today, the last 30 days, all time): projects worked, with
// and without a remote, commits, branches, commits not on the remote and work time, then the share
// of worked projects with a remote as a bar. It loads by itself when shown and when the period
// changes; the numbers of the previous period stay until the new ones arrive.
class InsightsCard : public GlassCard {
    Q_OBJECT

public:
    explicit InsightsCard(AppEnvironment& env, QWidget* parent = nullptr);

    InsightsPeriod period() const { return m_period; }
    void setPeriod(InsightsPeriod period);
    const std::optional<ActivityInsights>& insights() const { return m_insights; }
    QAbstractButton* periodButton(InsightsPeriod period) const;
    // Asks for the chosen period's numbers again (the screen that holds the card, after a scan).
    void load();

    // Seconds as "<m>m" below an hour, else "<h>h <m>m"; zero minutes are kept, nothing is negative.
    static QString formatTime(qint64 seconds);
    // The width of the green segment for a bar `width` wide.
    static double remoteWidth(double width, qint64 withRemote, qint64 localOnly);

Q_SIGNALS:
    void insightsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    AppEnvironment& m_env;
    InsightsPeriod m_period = InsightsPeriod::today;
    std::optional<ActivityInsights> m_insights;
    quint64 m_generation = 0;
    SegmentedPicker* m_periods = nullptr;
    QWidget* m_body = nullptr;
};
