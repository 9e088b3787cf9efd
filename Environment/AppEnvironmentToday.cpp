#include "AppEnvironment.h"
#include "Deliver.h"
#include "Env/EnvQueries.h"

// The queries of the day, week and calendar screens. Like the popover's, they run on the store's
// queue with the configuration and the time as they are when asked; a screen gone by the time the
// answer comes simply never hears of it (its callback guards itself).

void AppEnvironment::summary(const QDateTime& from, const QDateTime& to, std::function<void(TodaySummary)> done)
{
    onStore([store = &m_store, config = m_config, from, to,
             now = now()] { return EnvQueries::summary(*store, config, from, to, now); },
            deliver(std::move(done)));
}

void AppEnvironment::alignment(std::function<void(AlignmentSummary)> done)
{
    onStore([store = &m_store, config = m_config, now = now()] { return EnvQueries::alignment(*store, config, now); },
            deliver(std::move(done)));
}

void AppEnvironment::weeklySummary(const QDateTime& date, std::function<void(WeeklySummary)> done)
{
    onStore([store = &m_store, config = m_config, date] { return EnvQueries::weeklySummary(*store, config, date); },
            deliver(std::move(done)));
}

void AppEnvironment::heatmap(qint64 daysBack, std::function<void(std::vector<DayBreakdown>)> done)
{
    onStore([store = &m_store, config = m_config, daysBack,
             now = now()] { return EnvQueries::heatmap(*store, config, daysBack, now); },
            deliver(std::move(done)));
}

void AppEnvironment::dayActivities(const QString& dateKey, std::function<void(std::vector<DayActivity>)> done)
{
    onStore([store = &m_store, dateKey] { return store->dayActivities(dateKey); }, deliver(std::move(done)));
}
