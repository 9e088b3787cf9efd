#pragma once

#include "Models/ReportRecords.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

// The activity heat map: one column per week, Monday at the top and Sunday at the bottom, one
// rounded square per day shaded by its activity against the busiest day given, weekday labels on
// the left and a five-step legend below. One painted widget: clicks and tooltips find their day by
// position. A click on a day reports it through daySelected(); what that does is the owner's.
// The keyboard reaches every day: the grid is one Tab stop whose arrow keys move a focused day
// (ringed), Home and End go to the first and last, Return or Space selects it as a click would. To
// assistive technology the grid is a list of its days, each named by its date and figures.
class HeatmapGrid : public QWidget {
    Q_OBJECT

public:
    using Column = std::array<std::optional<DayBreakdown>, 7>;

    HeatmapGrid(std::vector<DayBreakdown> days, std::optional<QString> selectedKey, qreal cell = 16, qreal gap = 4,
                QWidget* parent = nullptr);

    void setDays(std::vector<DayBreakdown> days, std::optional<QString> selectedKey);
    const std::vector<Column>& columns() const { return m_columns; }

    // Days sorted by key and placed by weekday; a Sunday closes its column.
    static std::vector<Column> weekColumns(std::vector<DayBreakdown> days);
    // projects + 2 x commits, + 1 when the day has any time.
    static qint64 activityScore(const DayBreakdown& day);
    // The busiest score of `days`, at least 1.
    static qint64 maxActivity(const std::vector<DayBreakdown>& days);
    // The accent at an opacity growing with the score; the faint empty colour for a score of 0.
    static QColor color(const DayBreakdown& day, qint64 maxActivity, const QPalette& palette);
    static QString tooltip(const DayBreakdown& day);

    // Where things are drawn, for painting, hit tests and tests.
    QRectF cellRect(int column, int row) const;
    std::optional<DayBreakdown> dayAt(const QPointF& point) const;

    // The days in the order assistive technology counts them: column by column, Monday first.
    std::vector<DayBreakdown> dayList() const;
    // The day the keyboard is on, as an index into dayList().
    int focusedDay() const { return m_focused; }
    void focusDay(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void daySelected(const DayBreakdown& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Names in the grid's description the day the keyboard is on.
    void describeFocusedDay();
    qreal gridHeight() const;
    qreal labelWidth() const { return 22; }

    std::vector<DayBreakdown> m_days;
    std::optional<QString> m_selectedKey;
    qreal m_cell;
    qreal m_gap;
    std::vector<Column> m_columns;
    qint64 m_maxActivity = 1;
    int m_focused = 0;

    friend class HeatmapAccessible;
    friend class HeatmapDayAccessible;
};
