#pragma once

#include "WeeklyModel.h"

#include <QWidget>

class AppEnvironment;
class ScreenPage;

// One weekday's commits as a bar over a faint track, scaled to the busiest day of the week.
class DayBar : public QWidget {
    Q_OBJECT

public:
    DayBar(qint64 commits, qint64 maxCommits, QWidget* parent = nullptr);

    // The fill's width in a track `width` wide: at least 6 points for a day with commits.
    static double fillWidth(double width, qint64 commits, qint64 maxCommits);
    QSize sizeHint() const override { return {120, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_commits;
    qint64 m_maxCommits;
};

// The current week at a glance: totals, the most active and most neglected project, a bar per
// weekday, a line per active project and the repositories that need attention.
class WeeklyScreen : public QWidget {
    Q_OBJECT

public:
    explicit WeeklyScreen(AppEnvironment& env, QWidget* parent = nullptr);

    WeeklyModel& model() { return m_model; }
    void reload() { m_model.load(); }

    // The largest commit count of the days, at least 1.
    static qint64 maxCommits(const std::vector<DayBreakdown>& days);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* card(bool tinted);
    QWidget* headerCard(const WeeklySummary& s);
    QWidget* perDayCard(const WeeklySummary& s);
    QWidget* perRepoCard(const WeeklySummary& s);
    QWidget* needsAttentionCard(const WeeklySummary& s);
    QWidget* metric(const QString& title, const QString& symbol, const QString& value, QWidget* parent);
    QWidget* highlight(const QString& title, const std::optional<QString>& value, const QString& symbol,
                       const QColor& tint, QWidget* parent);

    WeeklyModel m_model;
    ScreenPage* m_frame = nullptr;
};
