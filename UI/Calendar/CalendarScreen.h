#pragma once

#include "CalendarModel.h"

#include <QWidget>

class AppEnvironment;
class HeatmapGrid;
class SegmentedPicker;
class QAbstractButton;
class QVBoxLayout;
class ScreenPage;

// The Calendar tab: the repositories active in a chosen period, the last 90 days as a heat map in
// which a day is selected, and the selected day's totals and activity per repository.
class CalendarScreen : public QWidget {
    Q_OBJECT

public:
    explicit CalendarScreen(AppEnvironment& env, QWidget* parent = nullptr);

    CalendarModel& model() { return m_model; }
    void reload() { m_model.load(); }
    HeatmapGrid* heatmap() const { return m_heatmap; }
    QAbstractButton* periodButton(CalendarPeriod period) const;

    static constexpr int maxPeriodRows = 40;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* card(const QString& objectName);
    void renderPeriodRows();
    void renderHeatmap();
    void renderDetail();
    QWidget* periodRow(const ActivityRow& row, QWidget* parent);
    QWidget* activityRow(const DayActivity& activity, QWidget* parent);
    QWidget* metric(const QString& title, const QString& value, const QString& symbol, QWidget* parent);

    AppEnvironment& m_env;
    CalendarModel m_model;
    ScreenPage* m_frame = nullptr;
    SegmentedPicker* m_periods = nullptr;
    QWidget* m_periodRows = nullptr;
    QWidget* m_heatmapBusy = nullptr;
    QWidget* m_emptyState = nullptr;
    HeatmapGrid* m_heatmap = nullptr;
    QWidget* m_detail = nullptr;
};
