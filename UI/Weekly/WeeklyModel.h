#pragma once

#include "Models/ReportRecords.h"
#include "UI/NeedsAttention/NeedsAttentionViewModel.h"

#include <QDateTime>
#include <QObject>

#include <optional>

class AppEnvironment;

// The Week screen's state: the summary of the Monday-to-Sunday week holding the moment of the
// last load. A reload keeps the previous summary on screen until the new one is in; of loads that
// overlap, the newest one's answer is kept.
class WeeklyModel : public QObject {
    Q_OBJECT

public:
    explicit WeeklyModel(AppEnvironment& env, QObject* parent = nullptr);

    const std::optional<WeeklySummary>& summary() const { return m_summary; }
    bool isLoading() const { return m_isLoading; }
    // The week of the summary as a person reads it, with its week-based year; empty before a load.
    const QString& weekLabel() const { return m_weekLabel; }

    // The repositories that need attention now, by the Needs Attention screen's own rule: the
    // week's summary carries none of its own, and the Week screen's card shows these instead.
    const NeedsAttentionViewModel& attention() const { return m_attention; }

    // Loads the summary and the attention groups.
    void load();

Q_SIGNALS:
    void summaryChanged();
    void isLoadingChanged(bool loading);

private:
    void setIsLoading(bool loading);

    AppEnvironment& m_env;
    NeedsAttentionViewModel m_attention;
    std::optional<WeeklySummary> m_summary;
    bool m_isLoading = false;
    QString m_weekLabel;
    quint64 m_generation = 0;
};
