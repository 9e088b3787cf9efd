#pragma once

#include "TodayModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AppEnvironment;
class InsightsCard;
class QDateEdit;
#include <QDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;
class ScreenPage;
class TodayGitHubSection;

// A statistic tile that filters the repository lines: pressing it selects its filter, pressing
// it again clears it; only the selected tile shows a border in its tint.
class FilterTile : public QAbstractButton {
    Q_OBJECT

public:
    FilterTile(StatFilter filter, qint64 value, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

    StatFilter filter() const { return m_filter; }
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StatFilter m_filter;
    QColor m_tint;
    QWidget* m_tile;
    QWidget* m_border;
};

// The Today dashboard: what was worked on in one day or an interval of days, with the insights
// card, the date controls, seven statistic tiles (four of them filters), the repository lists and
// the GitHub section. It only renders its model.
class TodayScreen : public QWidget {
    Q_OBJECT

public:
    explicit TodayScreen(AppEnvironment& env, QWidget* parent = nullptr);

    TodayModel& model() { return m_model; }
    // What a finished scan or sync calls. The cards are asked again too: beside the day's new
    // totals they would otherwise show the numbers from before the run.
    void reload();

    // For the tests: the pieces as they are drawn now.
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* todayButton() const { return m_today; }
    QPushButton* intervalButton() const { return m_interval; }
    QDateEdit* startPicker() const { return m_startPicker; }
    QDateEdit* endPicker() const { return m_endPicker; }
    QDialog* filterSheet() const { return m_sheet; }
    FilterTile* filterTile(StatFilter filter) const;
    InsightsCard* insightsCard() const { return m_insights; }
    TodayGitHubSection* gitHubSection() const { return m_gitHub; }
    QWidget* resultArea() const { return m_result; }
    void openFilterSheet();
    void closeFilterSheet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* dateControls();
    void syncControls();
    void renderResult();
    void renderFilter();
    void focusSheetOpener();
    QWidget* statTiles(const TodaySummary& summary);
    QWidget* reposSection();
    QWidget* emptyState();
    void renderSheet();

    AppEnvironment& m_env;
    TodayModel m_model;
    ScreenPage* m_frame = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    InsightsCard* m_insights = nullptr;
    QPushButton* m_previous = nullptr;
    QDateEdit* m_startPicker = nullptr;
    QWidget* m_arrow = nullptr;
    QDateEdit* m_endPicker = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_interval = nullptr;
    QPushButton* m_today = nullptr;
    QWidget* m_result = nullptr;
    QVBoxLayout* m_resultBox = nullptr;
    QWidget* m_spinner = nullptr;
    TodayGitHubSection* m_gitHub = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_sheetOpener;
};
