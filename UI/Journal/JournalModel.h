#pragma once

#include "Models/AppConfig.h"
#include "Models/ReportRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppEnvironment;

// The journal entry of one selected day: loaded from the store, edited in place, saved whole.
// Lives on the main thread; a reply arriving after the model is gone is dropped, and when loads
// overlap only the one for the day selected last fills the fields.
class JournalViewModel : public QObject {
    Q_OBJECT

public:
    explicit JournalViewModel(AppEnvironment& env, QObject* parent = nullptr);

    QDateTime selectedDate;
    QString manualNotes;
    QString generatedSummary;
    QString blockers;
    QString tomorrowNotes;
    QDateTime createdAt;
    bool isLoading = false;
    std::optional<QDateTime> lastSavedAt;
    std::optional<QString> statusMessage;

    bool isToday() const;

    void load(std::function<void()> done = {});
    void save(std::function<void()> done = {});
    // Replaces the generated summary with today's, whatever day is selected; saves nothing.
    void prefill(std::function<void()> done = {});

    static QString renderSummary(const TodaySummary& summary, const AppConfig& config);
    // Seconds as "45m", "2h" or "2h 30m": minutes below an hour, the minutes after whole hours left
    // out when under one.
    static QString formatDuration(qint64 seconds);

Q_SIGNALS:
    // The fields were replaced from outside the editors (a load or a pre-fill) or a flag changed.
    void changed();

private:
    AppEnvironment& m_env;
    quint64 m_loadGeneration = 0;
};
