#pragma once

#include "Models/Filters.h"
#include "Models/ReportRecords.h"

#include <QDateTime>
#include <QObject>

#include <optional>
#include <vector>

class AppEnvironment;

// The Today dashboard's state: the day or interval shown, the summary loaded for it, the stat
// filter over its repository lines and the lists and texts derived from them. Every setter
// notifies only on a real change, except the summary, which notifies on every load.
//
// Loads overlap freely (date edits in quick succession); only the newest one's answer is kept,
// and the model stays loading until that one is back.
class TodayModel : public QObject {
    Q_OBJECT

public:
    explicit TodayModel(AppEnvironment& env, QObject* parent = nullptr);

    const std::optional<TodaySummary>& summary() const { return m_summary; }
    bool isLoading() const { return m_isLoading; }
    const QDateTime& startDate() const { return m_startDate; }
    const QDateTime& endDate() const { return m_endDate; }
    bool rangeMode() const { return m_rangeMode; }
    const std::optional<StatFilter>& filter() const { return m_filter; }

    void setStartDate(const QDateTime& date);
    void setEndDate(const QDateTime& date);
    void setRangeMode(bool on);
    // Never reloads.
    void setFilter(const std::optional<StatFilter>& filter);

    void load();
    // Moves the first day by `days` calendar days (and the last with it outside interval mode).
    void shiftDay(int days);
    void resetToday();
    void toggleFilter(StatFilter filter);

    // What the date pickers and the interval switch do: change, then reload.
    void editStart(const QDateTime& date);
    void editEnd(const QDateTime& date);
    void editRange(bool on);

    // Without a filter the summary's lines; with one, every repository its tile counts.
    std::vector<RepoTodayLine> filteredLines() const;
    // The first list: the worked lines, or under a filter all of filteredLines().
    std::vector<RepoTodayLine> workedLines() const;
    // The second list (not worked, uncommitted changes); empty under a filter.
    std::vector<RepoTodayLine> uncommittedLines() const;
    bool isRange() const;
    bool isToday() const;
    QString summaryLine() const;
    // "Today — <weekday, month day>" or "Dashboard — <dateKey>".
    QString title() const;

    static QString title(StatFilter filter);
    // What the filter's tile counts, for its tool tip.
    static QString note(StatFilter filter);
    // The subtitle for a summary (none while loading) shown for today or for another day or range.
    static QString summaryLine(const std::optional<TodaySummary>& summary, bool isToday);
    static bool passes(const RepoTodayLine& line, StatFilter filter);
    // The start of the local day that holds `date`.
    static QDateTime startOfDay(const QDateTime& date);
    static bool sameDay(const QDateTime& a, const QDateTime& b);

Q_SIGNALS:
    void summaryChanged();
    void isLoadingChanged(bool loading);
    void startDateChanged();
    void endDateChanged();
    void rangeModeChanged(bool on);
    void filterChanged();

private:
    void setIsLoading(bool loading);

    AppEnvironment& m_env;
    std::optional<TodaySummary> m_summary;
    bool m_isLoading = false;
    QDateTime m_startDate;
    QDateTime m_endDate;
    bool m_rangeMode = false;
    std::optional<StatFilter> m_filter;
    quint64 m_generation = 0;
};
