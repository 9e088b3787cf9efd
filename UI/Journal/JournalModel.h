#pragma once

#include "Models/AppConfig.h"
#include "Models/ReportRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AppEnvironment;

// The journal entry of one selected day: loaded from the store, edited in place, saved whole.
// Lives on the main thread; a reply arriving after the model is gone is dropped, and when loads
// overlap only the one for the day selected last fills the fields.
//
// Nothing the user types is lost: an edit is saved a moment after the typing stops, and edits not
// yet saved are saved when another day is chosen, when the model goes (the tab is left) and when
// the program shuts down.
class JournalViewModel : public QObject {
    Q_OBJECT

public:
    // The pause in typing after which an edit is saved.
    static constexpr int autosaveDelayMs = 800;

    explicit JournalViewModel(AppEnvironment& env, QObject* parent = nullptr);
    ~JournalViewModel() override;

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
    // The user changed one of the four texts: saved once the typing pauses.
    void noteEdited();
    bool hasUnsavedEdits() const { return m_edited; }
    // Saves now when the user changed something since the last save or load; `done` either way.
    void saveIfEdited(std::function<void()> done = {});
    // Keeps the edits of the day shown, then loads `date`'s entry.
    void selectDay(const QDateTime& date, std::function<void()> done = {});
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
    bool m_edited = false;
    QTimer* m_autosave;
};
