#pragma once

#include "Models/AppConfig.h"
#include "Models/DayActivity.h"
#include "Models/ReportRecords.h"
#include "Util/EnumText.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <optional>
#include <vector>

class AppEnvironment;

// The period of the Calendar screen's ranking card; raw value = identifier.
enum class CalendarPeriod { today, week, month, all };

template <> struct EnumTraits<CalendarPeriod> {
    static constexpr std::array<std::string_view, 4> names{"today", "week", "month", "all"};
};

namespace CalendarPeriods {
// "Today", "This week", "30 days", "All".
QString title(CalendarPeriod period);
// The start of the period's first local day; none for `all`. `week` and `month` are the 7 and 30
// calendar days that end with today, counted in days so a daylight-saving change keeps midnight.
std::optional<QDateTime> start(CalendarPeriod period, const QDateTime& now);
} // namespace CalendarPeriods

// The Calendar screen's state: the heat-map days, the activity ranking and the period it is cut
// to, the selected day and that day's activity per repository.
//
// Loads may overlap (appearance, refresh, the toolbar) and so may the detail loads of quick
// selections; in each kind only the newest one's answers are kept.
class CalendarModel : public QObject {
    Q_OBJECT

public:
    explicit CalendarModel(AppEnvironment& env, QObject* parent = nullptr);

    const std::vector<DayBreakdown>& days() const { return m_days; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& selectedKey() const { return m_selectedKey; }
    qint64 daysBack() const { return m_daysBack; }
    CalendarPeriod period() const { return m_period; }
    const std::vector<ActivityRow>& ranking() const { return m_ranking; }
    const std::vector<DayActivity>& selectedActivities() const { return m_selectedActivities; }
    // Whether the repository's latest scan shows a remote but no upstream for its branch.
    bool lacksUpstream(const QString& repoID) const { return m_withoutUpstream.contains(repoID); }

    void setPeriod(CalendarPeriod period);
    void load();
    void loadSelectedDetail();
    // A click on a heat-map day: select it, then load its detail.
    void selectDay(const DayBreakdown& day);

    std::optional<DayBreakdown> selectedDay() const;
    std::vector<ActivityRow> periodRows() const;
    static std::vector<ActivityRow> periodRows(const std::vector<ActivityRow>& ranking, CalendarPeriod period,
                                               const QDateTime& now);

    static QString name(const QString& repoID, const AppConfig& config);
    static QString path(const QString& repoID, const AppConfig& config);

Q_SIGNALS:
    void daysChanged();
    void isLoadingChanged(bool loading);
    void selectedKeyChanged();
    void periodChanged();
    void rankingChanged();
    void selectedActivitiesChanged();

private:
    void setIsLoading(bool loading);
    void setSelectedKey(const std::optional<QString>& key);

    AppEnvironment& m_env;
    std::vector<DayBreakdown> m_days;
    bool m_isLoading = false;
    std::optional<QString> m_selectedKey;
    const qint64 m_daysBack = 90;
    CalendarPeriod m_period = CalendarPeriod::today;
    std::vector<ActivityRow> m_ranking;
    std::vector<DayActivity> m_selectedActivities;
    QSet<QString> m_withoutUpstream;
    quint64 m_loadGeneration = 0;
    quint64 m_detailGeneration = 0;
};
