/*
 * Holds the journal entry of the selected day and keeps it in step with the environment's store.
 * load fetches the entry and save writes all four texts at once. noteEdited marks the fields dirty
 * and restarts a single-shot timer. That timer, a day switch, shutdown and destruction all go
 * through saveIfEdited. Each asynchronous reply captures a QPointer, so it is dropped once the
 * model is gone, and each load carries a generation number so only the newest one fills the
 * fields. renderSummary turns a TodaySummary into the plain text that prefill puts in the summary
 * field.
 */
#include "JournalModel.h"

#include "Environment/AppEnvironment.h"
#include "UI/Components/DurationText.h"
#include "Util/DateHelpers.h"
#include "Util/Plural.h"

#include <QLocale>
#include <QPointer>

// Both the day and the creation time start at the environment's clock, so a save made before the
// first load reply dates a new entry to now.
JournalViewModel::JournalViewModel(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , selectedDate(env.now())
    , createdAt(env.now())
    , m_env(env)
    , m_autosave(new QTimer(this))
{
    // Single-shot, and restarted by every edit, so one save fires autosaveDelayMs after the last
    // keystroke rather than every 800 ms while typing goes on.
    m_autosave->setSingleShot(true);
    m_autosave->setInterval(autosaveDelayMs);
    connect(m_autosave, &QTimer::timeout, this, [this] { saveIfEdited(); });
    // Queued ahead of the store's final flush.
    connect(&m_env, &AppEnvironment::shuttingDown, this, [this] { saveIfEdited(); });
}

JournalViewModel::~JournalViewModel()
{
    // The tab was left: the save runs on without the model, which only its reply needed.
    saveIfEdited();
}

void JournalViewModel::noteEdited()
{
    m_edited = true;
    // start() on a running timer postpones it: keystrokes less than 800 ms apart keep pushing the
    // save back until a pause.
    m_autosave->start();
}

void JournalViewModel::saveIfEdited(std::function<void()> done)
{
    // With nothing edited, `done` still runs, synchronously, so callers can chain on it whether or
    // not a save happens.
    if (!m_edited) {
        if (done)
            done();
        return;
    }
    save(std::move(done));
}

void JournalViewModel::selectDay(const QDateTime& date, std::function<void()> done)
{
    // Saved under the day they were typed for, before the fields take the other day's entry; the
    // store serves the save before the load.
    saveIfEdited();
    // save reads selectedDate to build the entry's key, so the day may change only after
    // saveIfEdited has built it.
    selectedDate = date;
    load(std::move(done));
}

bool JournalViewModel::isToday() const
{
    // Compares day keys, not instants: any two times that share a key count as the same day.
    return DateHelpers::dateKey(selectedDate) == DateHelpers::dateKey(m_env.now());
}

void JournalViewModel::load(std::function<void()> done)
{
    // Announced before the request goes out, so the screen makes the editors read-only for the
    // whole wait.
    isLoading = true;
    statusMessage.reset();
    Q_EMIT changed();
    // Example: choosing day A and then day B gives generations 1 and 2, and A's reply finds 1 != 2
    // and leaves the fields to B.
    const quint64 generation = ++m_loadGeneration;
    m_env.journal(DateHelpers::dateKey(selectedDate),
                  [self = QPointer(this), generation, done = std::move(done)](std::optional<DailyJournal> entry) {
                      if (!self)
                          return;
                      // A later load (another day chosen meanwhile) owns the fields.
                      if (generation == self->m_loadGeneration) {
                          // The loaded text replaces the edits; a pending autosave would otherwise
                          // fire for text the user never typed.
                          self->m_edited = false;
                          self->m_autosave->stop();
                          // No stored entry empties all four texts and dates the entry to now.
                          self->manualNotes = entry ? entry->manualNotes : QString();
                          self->generatedSummary = entry ? entry->generatedSummary : QString();
                          self->blockers = entry ? entry->blockers : QString();
                          self->tomorrowNotes = entry ? entry->tomorrowNotes : QString();
                          self->createdAt = entry ? entry->createdAt : self->m_env.now();
                          self->isLoading = false;
                          Q_EMIT self->changed();
                      }
                      // Runs for a superseded load too, so a caller waiting on `done` is never
                      // left hanging.
                      if (done)
                          done();
                  });
}

void JournalViewModel::save(std::function<void()> done)
{
    // What is taken now is what gets saved; an edit made from here on asks for a save of its own.
    m_edited = false;
    m_autosave->stop();
    // One timestamp serves as updatedAt and as lastSavedAt, so the status shows the time that was
    // stored.
    const QDateTime now = m_env.now();
    DailyJournal entry;
    entry.dateKey = DateHelpers::dateKey(selectedDate);
    entry.manualNotes = manualNotes;
    entry.generatedSummary = generatedSummary;
    entry.blockers = blockers;
    entry.tomorrowNotes = tomorrowNotes;
    // Kept from the loaded entry, or from the first load's now, so repeated saves do not move the
    // creation time.
    entry.createdAt = createdAt;
    entry.updatedAt = now;
    m_env.saveJournal(entry, [self = QPointer(this), now, done = std::move(done)] {
        // The store still performs the save; only the status update is skipped when the model is
        // gone.
        if (!self)
            return;
        self->lastSavedAt = now;
        // Local wall-clock time in the locale's short format, for example "Saved at 14:05".
        self->statusMessage =
            QStringLiteral("Saved at ") + QLocale().toString(now.toLocalTime().time(), QLocale::ShortFormat);
        Q_EMIT self->changed();
        if (done)
            done();
    });
}

void JournalViewModel::prefill(std::function<void()> done)
{
    // Sets neither the edited flag nor the timer, so the pre-filled summary is stored only by a
    // later edit or by Save.
    m_env.todaySummary([self = QPointer(this), done = std::move(done)](TodaySummary summary) {
        if (!self)
            return;
        self->generatedSummary = renderSummary(summary, self->m_env.config());
        self->statusMessage = QStringLiteral("Pre-filled from today's activity");
        Q_EMIT self->changed();
        if (done)
            done();
    });
}

QString JournalViewModel::formatDuration(qint64 seconds)
{
    return DurationText::compact(seconds);
}

QString JournalViewModel::renderSummary(const TodaySummary& summary, const AppConfig& config)
{
    // The heading and the counts line are always present; each follow-up line appears only for a
    // count of at least 1, so with needsPushCount 0 and behindCount 3 only "- 3 behind remote" is
    // added.
    QStringList lines{
        QStringLiteral("Summary for ") + summary.dateKey + QLatin1Char(':'),
        QStringLiteral("- %1, %2")
            .arg(Plural::count(summary.activeProjects, QStringLiteral("active project"),
                               QStringLiteral("active projects")),
                 Plural::count(summary.totalCommits, QStringLiteral("commit"), QStringLiteral("commits")))};
    if (summary.needsPushCount >= 1)
        lines << QStringLiteral("- %1 need push").arg(summary.needsPushCount);
    if (summary.needsCommitCount >= 1)
        lines << QStringLiteral("- %1 need commit").arg(summary.needsCommitCount);
    if (summary.behindCount >= 1)
        lines << QStringLiteral("- %1 behind remote").arg(summary.behindCount);
    if (!summary.lines.empty()) {
        lines << QString() << QStringLiteral("Worked on:");
        for (const RepoTodayLine& line : summary.lines) {
            QString name = line.name;
            // A configured repository with the same id supplies the name (its displayName when
            // set, else its name); an unmatched line keeps the summary's own name.
            for (const RepoConfig& repo : config.repositories)
                if (repo.id == line.repoID) {
                    name = repo.displayName.value_or(repo.name);
                    break;
                }
            QString text = QStringLiteral("- ") + name + QStringLiteral(": ") + QString::number(line.commitsToday) +
                           QStringLiteral(" commits");
            // With estimatedSeconds 0 the line is just "- name: 3 commits", with no duration in
            // brackets.
            if (line.estimatedSeconds >= 1)
                text += QStringLiteral(" (") + formatDuration(line.estimatedSeconds) + QLatin1Char(')');
            lines << text;
        }
    }
    // The empty QString added before "Worked on:" becomes a blank line; no newline follows the
    // last line.
    return lines.join(QLatin1Char('\n'));
}
