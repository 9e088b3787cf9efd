/*
 * Tests the journal's view model and screen. renderSummary and formatDuration are checked as pure
 * functions against table rows. The remaining cases build a UiHarness environment and drive
 * JournalViewModel's asynchronous load, save, prefill and selectDay through completion callbacks.
 * They then read back either the store or the journals.json file in the store directory. The
 * screen cases type into the "Notes" editor and poll the file for up to twenty seconds, so they
 * rely on saving after a pause in typing and on leaving, switching day or shutting down writing
 * pending text.
 */
#include "UI/Journal/JournalModel.h"

#include "TestRegistry.h"
#include "UI/Journal/JournalScreen.h"
#include "UiHarness.h"
#include "Util/DateHelpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

namespace {

// The date, 2 active projects and 5 commits are fixed, so every renderSummary row shares the same
// header and only the pending counts and the lines vary.
TodaySummary summaryOf(qint64 push, qint64 commit, qint64 behind, std::vector<RepoTodayLine> lines = {})
{
    TodaySummary s;
    s.dateKey = QStringLiteral("2026-03-20");
    s.activeProjects = 2;
    s.totalCommits = 5;
    s.needsPushCount = push;
    s.needsCommitCount = commit;
    s.behindCount = behind;
    s.lines = std::move(lines);
    return s;
}

RepoTodayLine journalLine(const QString& id, const QString& name, qint64 commits, qint64 seconds)
{
    RepoTodayLine l;
    l.repoID = id;
    l.name = name;
    l.commitsToday = commits;
    l.estimatedSeconds = seconds;
    return l;
}

// The notes of `dateKey` as the journals file on disk holds them; empty when it holds none.
QString notesOnDisk(const QString& storeDir, const QString& dateKey)
{
    // A missing or unreadable file gives an empty string, the same as a day without notes, so the
    // polling waits below simply keep trying until the save lands.
    QFile file(storeDir + QStringLiteral("/journals.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A document that is not a JSON array yields an empty array here, so malformed content also
    // reads as no notes.
    const QJsonArray entries = doc.array();
    for (const QJsonValue& v : entries)
        if (v.toObject().value(QStringLiteral("dateKey")).toString() == dateKey)
            return v.toObject().value(QStringLiteral("manualNotes")).toString();
    return {};
}

QPlainTextEdit* editor(QWidget* screen, const QString& name)
{
    return screen->findChild<QPlainTextEdit*>(name);
}

// Both conditions are needed before typing: the load must have finished within 20 s and the Notes
// editor must accept input. The editor must exist, since the result of findChild is dereferenced
// without a check.
bool loadedScreen(JournalScreen& screen)
{
    return QTest::qWaitFor([&] { return !screen.model().isLoading; }, 20000) &&
           !editor(&screen, QStringLiteral("Notes"))->isReadOnly();
}

} // namespace


class JournalModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renderSummary_data()
    {
        QTest::addColumn<TodaySummary>("summary");
        QTest::addColumn<QString>("expected");
        // With every pending count at zero, no pending lines are written and the text has no
        // trailing newline.
        QTest::newRow("totals only") << summaryOf(0, 0, 0) << "Summary for 2026-03-20:\n- 2 active projects, 5 commits";
        // The wording stays "need" and "behind" for counts of 1, 2 and 3 alike.
        QTest::newRow("pending counts, plural always")
            << summaryOf(1, 2, 3)
            << "Summary for 2026-03-20:\n- 2 active projects, 5 commits\n- 1 need push\n- 2 need commit\n"
               "- 3 behind remote";
        // Name choice: /r/a is configured with a display name, so it reads "Alpha"; /r/b is
        // configured without one, so it uses its config name "b-name"; /r/gone and /r/c are not
        // configured and keep their own names. Durations: 5400 s gives 1h 30m, 7230 s gives 2h
        // because the 30 s is dropped, 45 s gives 0m, and 0 s leaves out the parentheses.
        QTest::newRow("lines: configured name, own name, durations")
            << summaryOf(0, 1, 0,
                         {journalLine("/r/a", "a", 3, 5400), journalLine("/r/gone", "gone", 1, 0),
                          journalLine("/r/b", "b", 0, 7230), journalLine("/r/c", "c", 2, 45)})
            << "Summary for 2026-03-20:\n- 2 active projects, 5 commits\n- 1 need commit\n\nWorked on:\n"
               "- Alpha: 3 commits (1h 30m)\n- gone: 1 commits\n- b-name: 0 commits (2h)\n- c: 2 commits (0m)";
    }

    void renderSummary()
    {
        QFETCH(TodaySummary, summary);
        QFETCH(QString, expected);
        AppConfig config;
        RepoConfig a;
        a.id = QStringLiteral("/r/a");
        a.name = QStringLiteral("a-name");
        a.displayName = QStringLiteral("Alpha");
        RepoConfig b;
        b.id = QStringLiteral("/r/b");
        b.name = QStringLiteral("b-name");
        config.repositories = {a, b};
        QCOMPARE(JournalViewModel::renderSummary(summary, config), expected);
    }

    void formatDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Negative input clamps to 0m. Minutes are floored, so 3599 gives 59m. For 3659, zero
        // leftover minutes are omitted, giving 1h. 9000 is 2 × 3600 + 1800, so it gives 2h 30m.
        QTest::newRow("negative") << qint64(-120) << "0m";
        QTest::newRow("under a minute") << qint64(59) << "0m";
        QTest::newRow("minutes") << qint64(3599) << "59m";
        QTest::newRow("whole hour") << qint64(3600) << "1h";
        QTest::newRow("under a minute past") << qint64(3659) << "1h";
        QTest::newRow("hours and minutes") << qint64(9000) << "2h 30m";
    }

    void formatDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(JournalViewModel::formatDuration(seconds), expected);
    }

    // A day without an entry loads empty with the load's time as its creation; saving stores it
    // with that time, and later saves keep it while the texts change.
    void loadAndSaveKeepTheCreationTime()
    {
        UiHarness::Env e;
        JournalViewModel vm(e.env());
        const QString today = DateHelpers::dateKey(e.env().now());
        QVERIFY(vm.isToday());
        // This edit is set before the load, which must overwrite it with the empty fields of a day
        // that has no entry.
        vm.manualNotes = QStringLiteral("stale edit");
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(done); }));
        QVERIFY(vm.manualNotes.isEmpty() && vm.generatedSummary.isEmpty());
        // Comparing with separate calls to now() means the test relies on the harness clock
        // returning the same time on each call.
        QCOMPARE(vm.createdAt, e.env().now());
        QVERIFY(!vm.statusMessage);

        vm.manualNotes = QStringLiteral("Wrote the journal");
        vm.blockers = QStringLiteral("none");
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.save(done); }));
        QVERIFY(vm.statusMessage && vm.statusMessage->startsWith(QStringLiteral("Saved at ")));
        QCOMPARE(vm.lastSavedAt, std::optional(e.env().now()));
        std::optional<DailyJournal> stored = e.env().store().journal(today);
        QVERIFY(stored);
        QCOMPARE(stored->manualNotes, QStringLiteral("Wrote the journal"));
        QCOMPARE(stored->blockers, QStringLiteral("none"));
        QCOMPARE(stored->createdAt, e.env().now());

        // An older entry: its creation time survives the next save.
        DailyJournal old = *stored;
        // The entry is backdated and written straight to the store, so the next load has to take
        // createdAt from the store rather than from the clock.
        old.createdAt = e.env().now().addDays(-1);
        e.env().store().upsertJournal(old);
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(done); }));
        QCOMPARE(vm.createdAt, old.createdAt);
        vm.tomorrowNotes = QStringLiteral("ship it");
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.save(done); }));
        stored = e.env().store().journal(today);
        QCOMPARE(stored->createdAt, old.createdAt);
        QCOMPARE(stored->tomorrowNotes, QStringLiteral("ship it"));
        // The save reached the journals file.
        QVERIFY(QFile::exists(e.h.storeDir() + QStringLiteral("/journals.json")));
    }

    // Loads for two days started one after the other: the day chosen last fills the fields.
    void theDayChosenLastWins()
    {
        UiHarness::Env e;
        DailyJournal past;
        past.dateKey = DateHelpers::dateKey(e.env().now().addDays(-3));
        past.manualNotes = QStringLiteral("three days ago");
        past.createdAt = past.updatedAt = e.env().now().addDays(-3);
        e.env().store().upsertJournal(past);

        JournalViewModel vm(e.env());
        vm.selectedDate = e.env().now().addDays(-3);
        // This load is started without a callback and is still running when the next load begins.
        vm.load();
        vm.selectedDate = e.env().now().addDays(-3);
        QVERIFY(!vm.isToday());
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(done); }));
        QCOMPARE(vm.manualNotes, QStringLiteral("three days ago"));

        vm.selectedDate = e.env().now().addDays(-3);
        vm.load();
        // The earlier load targets the day with notes and the later one targets tomorrow, which
        // has none. Empty notes therefore show that the earlier result was discarded even if it
        // finished last.
        vm.selectedDate = e.env().now().addDays(1);
        QVERIFY(!vm.isToday());
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(done); }));
        QVERIFY(vm.manualNotes.isEmpty());
    }

    // Pre-fill writes today's summary even for another day, and saves nothing.
    void prefillUsesTodayAndSavesNothing()
    {
        UiHarness::Env e;
        AppConfig config = e.env().config();
        config.repositories[0].displayName = QStringLiteral("Alpha Display");
        e.env().setConfig(config);
        e.held.release();
        // The scan must succeed so that today's activity exists. The expected "Alpha Display: 1
        // commits" line depends on the display name set just above.
        QVERIFY(EnvHarness::scan(e.env()));

        JournalViewModel vm(e.env());
        vm.selectedDate = e.env().now().addDays(-2);
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.prefill(done); }));
        const QString today = DateHelpers::dateKey(e.env().now());
        QVERIFY2(vm.generatedSummary.startsWith(QStringLiteral("Summary for ") + today + QStringLiteral(":\n")),
                 qPrintable(vm.generatedSummary));
        QVERIFY2(vm.generatedSummary.contains(QStringLiteral("\n\nWorked on:\n- Alpha Display: 1 commits")),
                 qPrintable(vm.generatedSummary));
        QCOMPARE(vm.statusMessage, std::optional<QString>(QStringLiteral("Pre-filled from today's activity")));
        // Neither today nor the selected day gets an entry, because prefill only fills the fields.
        QVERIFY(!e.env().store().journal(today));
        QVERIFY(!e.env().store().journal(DateHelpers::dateKey(vm.selectedDate)));
    }

    // Typing saves by itself once the typing pauses: no Save press, the file holds the text.
    void typedNotesAreSavedWithoutAPress()
    {
        UiHarness::Env e;
        const QString today = DateHelpers::dateKey(e.env().now());
        JournalScreen screen(e.env());
        screen.show();
        QVERIFY(loadedScreen(screen));
        // A fresh load starts clean, and typing sets the unsaved flag. The flag clearing once the
        // file holds the text shows that the pause-triggered save resets it.
        QVERIFY(!screen.model().hasUnsavedEdits());
        QTest::keyClicks(editor(&screen, QStringLiteral("Notes")), QStringLiteral("fixed the build"));
        QVERIFY(screen.model().hasUnsavedEdits());
        // No save is called, so only the save triggered by the pause in typing can put the text on
        // disk.
        QVERIFY(QTest::qWaitFor([&] { return notesOnDisk(e.h.storeDir(), today) == "fixed the build"; }, 20000));
        QVERIFY(!screen.model().hasUnsavedEdits());
    }

    // Leaving the screen, choosing another day or shutting down before the pause keeps the text;
    // a day only looked at is not written.
    void unsavedNotesSurviveLeavingTheScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the tab is left") << "leave";
        QTest::newRow("another day is chosen") << "day";
        QTest::newRow("the program quits") << "quit";
    }
    void unsavedNotesSurviveLeavingTheScreen()
    {
        QFETCH(QString, how);
        UiHarness::Env e;
        const QString today = DateHelpers::dateKey(e.env().now());
        // A QPointer is used because the "leave" row deletes the screen early. The pointer then
        // becomes null, and the final delete does nothing.
        QPointer<JournalScreen> screen = new JournalScreen(e.env());
        screen->show();
        QVERIFY(loadedScreen(*screen));
        // A look at another day first: nothing to keep, nothing written for it.
        const QString yesterday = DateHelpers::dateKey(e.env().now().addDays(-1));
        // Visiting yesterday and coming back without edits must not create an entry for yesterday;
        // this is checked at the end.
        QVERIFY(UiHarness::waitDone([&](auto done) { screen->model().selectDay(e.env().now().addDays(-1), done); }));
        QVERIFY(UiHarness::waitDone([&](auto done) { screen->model().selectDay(e.env().now(), done); }));
        QVERIFY(loadedScreen(*screen));

        // Typed in one go: the pause that would save it never comes before the exit.
        editor(screen, QStringLiteral("Notes"))->insertPlainText(QStringLiteral("left in a hurry"));
        QVERIFY(screen->model().hasUnsavedEdits());
        if (how == QLatin1String("leave")) {
            // Destroying the screen must itself write the pending text.
            delete screen;
        } else if (how == QLatin1String("day")) {
            // No callback is passed, so the wait on the file below is the only thing that observes
            // the switch's effect.
            screen->model().selectDay(e.env().now().addDays(-1));
        } else {
            bool down = false;
            // Shutdown runs asynchronously; its callback sets the flag, which is awaited for up to
            // 30 s.
            e.env().shutdown([&down] { down = true; });
            QVERIFY(QTest::qWaitFor([&down] { return down; }, 30000));
        }
        QVERIFY(QTest::qWaitFor([&] { return notesOnDisk(e.h.storeDir(), today) == "left in a hurry"; }, 20000));
        // In every row, yesterday was only looked at and must have no stored entry.
        QVERIFY(!e.env().store().journal(yesterday));
        delete screen;
    }
};

TARNWICK_TEST(JournalModelTest)
#include "JournalModelTest.moc"
