/*
 * Loads the week's summary through the environment's asynchronous call and loads the attention
 * groups beside it. A generation counter makes sure only the newest load's answer replaces the
 * summary and ends loading.
 */
#include "WeeklyModel.h"

#include "Environment/AppEnvironment.h"
#include "Util/DateHelpers.h"

#include <QPointer>

WeeklyModel::WeeklyModel(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    connect(&m_attention, &NeedsAttentionViewModel::groupsChanged, this, &WeeklyModel::summaryChanged);
}

void WeeklyModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void WeeklyModel::load()
{
    setIsLoading(true);
    m_attention.load(m_env);
    const QDateTime now = m_env.now();
    const quint64 generation = ++m_generation;
    QPointer<WeeklyModel> self(this);
    m_env.weeklySummary(now, [self, generation, now](WeeklySummary summary) {
        // The answer is dropped if the model is gone or a later load began. For example, if loads
        // 3 and 4 overlap, load 3's reply sees generation 4 and returns.
        if (!self || generation != self->m_generation)
            return;
        self->m_weekLabel = DateHelpers::weekKeyOfWeek(now);
        self->m_summary = std::move(summary);
        Q_EMIT self->summaryChanged();
        self->setIsLoading(false);
    });
}
