#include "EnvGuard.h"
#include "EventQueue.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "UI/Components/FitText.h"
#include "UI/Components/FolderPicker.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/Settings/SettingsModel.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/StartAtLogin.h"
#include "UiHarness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace {

// Whether the configuration was saved `saves` times and no more: whatever the view queued has been
// handled, and a save of the test's own (of `written`, else of the live configuration), behind
// every save asked for before it, is the next one.
bool noFurtherSave(AppEnvironment& env, const QSignalSpy& saved, qsizetype saves,
                   std::optional<AppConfig> written = std::nullopt)
{
    if (!EventQueue::settle())
        return false;
    bool marked = false;
    env.saveConfiguration([&marked](bool) { marked = true; }, std::move(written));
    return QTest::qWaitFor([&marked] { return marked; }, 120000) && saved.count() == saves + 1;
}

using Json = nlohmann::json;

Json readConfig(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(file.readAll().toStdString());
}

// The configuration key a flattened path belongs to: the top-level key, or "record.key" inside
// the nested records; list elements count as their list.
QString keyOf(const std::string& pointer)
{
    const QStringList parts = QString::fromStdString(pointer).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    static const QStringList nested{QStringLiteral("reminders"), QStringLiteral("sync"), QStringLiteral("mapping"),
                                    QStringLiteral("ai"), QStringLiteral("agent")};
    if (parts.size() >= 2 && nested.contains(parts[0]))
        return parts[0] + QLatin1Char('.') + parts[1];
    return parts.value(0);
}

std::set<QString> changedKeys(const Json& before, const Json& after)
{
    const Json a = before.flatten();
    const Json b = after.flatten();
    std::set<QString> keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b[it.key()] != it.value())
            keys.insert(keyOf(it.key()));
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            keys.insert(keyOf(it.key()));
    return keys;
}

template <class W> W* visibleNamed(QWidget* root, const QString& name)
{
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name && w->isVisibleTo(root))
            return w;
    return nullptr;
}

// One user action on a settings screen, written as "kind:accessible name[:argument]".
bool performStep(QWidget* root, const QString& action)
{
    const QStringList parts = action.split(QLatin1Char('|'));
    const QString kind = parts[0];
    // The home folder is the one of the running test (the git fixture's).
    const QString name = QString(parts.value(1)).replace(QStringLiteral("~home"), SettingsModel::homeFolder());
    if (kind == QLatin1String("click")) {
        auto* b = visibleNamed<QAbstractButton>(root, name);
        if (!b)
            return false;
        b->click();
        return true;
    }
    if (kind == QLatin1String("pick")) {
        auto* combo = visibleNamed<QComboBox>(root, name);
        if (!combo)
            return false;
        const int index = parts.value(2).toInt();
        combo->setCurrentIndex(index);
        return true;
    }
    if (kind == QLatin1String("type")) {
        auto* field = visibleNamed<QLineEdit>(root, name);
        if (!field)
            return false;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, parts.value(2));
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    }
    return false;
}

// Takes entry `row` of a picker as a person does: Space opens its pop-up, then a click on the
// entry, or Up and Down from the entry shown to it and Return. Answers whether the pop-up closed.
bool chooseFromOpenList(QComboBox* combo, int row, bool byKeys)
{
    combo->window()->activateWindow();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Space);
    QAbstractItemView* list = combo->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, 5000))
        return false;
    if (byKeys) {
        for (int at = list->currentIndex().row(); at != row; at += at < row ? 1 : -1)
            QTest::keyClick(list, at < row ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        const QPoint spot = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, spot);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, spot);
    }
    return QTest::qWaitFor([list] { return !list->isVisible(); }, 5000);
}

struct Screen {
    UiHarness::Env e;
    QTemporaryDir configHome;
    EnvGuard xdg{"XDG_CONFIG_HOME", configHome.path().toUtf8()};

    // The file as the screen finds it: the environment's configuration saved once.
    Screen()
    {
        bool saved = false;
        e.env().saveConfiguration([&saved](bool) { saved = true; });
        if (!QTest::qWaitFor([&saved] { return saved; }, 10000))
            qWarning("the first save did not come back");
    }
    QString configFile() const { return e.h.configFile(); }
};

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { FolderPicker::setChooser({}); }
    void cleanup() { FolderPicker::setChooser({}); }

    void eachSectionWritesExactlyItsKeysOneSavePerChange_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("general") << "general"
                                 << QStringList{"pick|Scan interval|0", "type|Daily review time|07:45", "click|Dark",
                                                "click|Start at login"}
                                 << QStringList{"scanIntervalMinutes", "dailyReviewTime", "theme", "startAtLogin"};
        QTest::newRow("repositories") << "repositories"
                                      << QStringList{"click|Add folder…",
                                                     "click|Auto-track new repos on every scan",
                                                     "click|Track alpha",
                                                     "type|Display name of alpha|Alpha One",
                                                     "type|Category of alpha|tools",
                                                     "pick|Priority of alpha|2",
                                                     "click|Increase stale days for alpha",
                                                     "click|Ignore untracked in alpha"}
                                      << QStringList{"scanFolders", "autoTrackNewRepos", "repositories"};
        QTest::newRow("reminders") << "reminders"
                                   << QStringList{"click|Needs push",
                                                  "click|Needs commit",
                                                  "click|Behind remote",
                                                  "click|Stale & dirty",
                                                  "click|End-of-day review",
                                                  "click|Increase Push after (min)",
                                                  "click|Decrease Commit after work (min)",
                                                  "click|Decrease Stale & dirty after (days)"}
                                   << QStringList{"reminders.needsPush",
                                                  "reminders.needsCommit",
                                                  "reminders.behindRemote",
                                                  "reminders.staleDirty",
                                                  "reminders.endDayReview",
                                                  "reminders.pushAfterMinutes",
                                                  "reminders.commitAfterWorkMinutes",
                                                  "reminders.staleDirtyAfterDays"};
        QTest::newRow("sync") << "sync"
                              << QStringList{"pick|Interval|3",
                                             "click|Sync on launch",
                                             "click|Wi-Fi only",
                                             "click|Include private repositories",
                                             "click|Include archived repositories",
                                             "click|Match automatically by URL",
                                             "click|Ask before matching",
                                             "click|Ignore archived remote repositories",
                                             "type|Default clone folder|~/src"}
                              << QStringList{"sync.interval",
                                             "sync.syncOnStart",
                                             "sync.wifiOnly",
                                             "sync.syncPrivate",
                                             "sync.syncArchived",
                                             "mapping.autoMapByURL",
                                             "mapping.askBeforeMapping",
                                             "mapping.ignoreRemoteArchived",
                                             "mapping.defaultCloneFolder"};
        QTest::newRow("ai") << "ai"
                            << QStringList{"click|Ollama (local)", "type|Model|qwen2.5",
                                           "type|Base URL|http://127.0.0.1:9",
                                           "click|Sends the number of changed files (NOT code)"}
                            << QStringList{"ai.provider", "ai.ollamaModel", "ai.ollamaBaseURL", "ai.includeDiffStat"};
        QTest::newRow("agent") << "agent"
                               << QStringList{"click|Run MCP agent server",
                                              "pick|Permission level|3",
                                              "click|Require GUI confirmation for changes",
                                              "click|Increase Max scan depth",
                                              "click|Auto-approve high-confidence mappings",
                                              "click|Increase Threshold",
                                              "click|Add ~home"}
                               << QStringList{"agent.enabled",
                                              "agent.permissionLevel",
                                              "agent.requireGuiConfirmation",
                                              "agent.maxScanDepth",
                                              "agent.autoApproveConfidenceThreshold",
                                              "agent.allowedRoots"};
    }

    void eachSectionWritesExactlyItsKeysOneSavePerChange()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, keys);
        Screen s;
        const QString folder = s.e.fx.mkdir(QStringLiteral("projects"));
        FolderPicker::setChooser([folder](QWidget*, const QString&, const QString&) { return QStringList{folder}; });
        const Json before = readConfig(s.configFile());

        QSignalSpy saves(&s.e.env(), &AppEnvironment::configSaved);
        SettingsView view(s.e.env(), *fromRawValue<SettingsSection>(section));
        view.resize(900, 700);
        view.show();
        QCoreApplication::processEvents();
        QCOMPARE(saves.count(), 0); // showing saves nothing

        int expected = 0;
        for (const QString& action : std::as_const(actions)) {
            QVERIFY2(performStep(&view, action), qPrintable(action));
            ++expected;
            QTRY_COMPARE_WITH_TIMEOUT(saves.count(), expected, 120000);
        }
        QVERIFY(noFurtherSave(s.e.env(), saves, expected));
        QVERIFY(view.model().saveError().isEmpty());

        const std::set<QString> changed = changedKeys(before, readConfig(s.configFile()));
        const std::set<QString> wanted(keys.begin(), keys.end());
        QCOMPARE(QStringList(changed.begin(), changed.end()), QStringList(wanted.begin(), wanted.end()));
    }

    // An entry taken from a picker's open list, by a click or by the keys, is the value the
    // picker shows, the running settings hold and config.json keeps; the list lets go of its
    // entry only once the choice is made.
    void aChoiceFromTheOpenListIsTheValueSaved_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("byKeys");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("saved");
        struct Picker {
            const char* screen;
            const char* picker;
            int row;
            const char* pointer;
            const char* saved;
        };
        const Picker pickers[] = {
            {"general", "Scan interval", 2, "/scanIntervalMinutes", "15"},
            {"sync", "Interval", 3, "/sync/interval", "\"h1\""},
            {"agent", "Permission level", 3, "/agent/permissionLevel", "3"},
            {"repositories", "Priority of alpha", 2, "/repositories/0/priority", "\"high\""},
            {"mcp", "Permission level", 3, "/agent/permissionLevel", "3"},
            {"mcp", "Permission level", 0, "/agent/permissionLevel", "0"},
        };
        for (const Picker& p : pickers)
            for (const bool byKeys : {false, true})
                QTest::addRow("%s, %s, entry %d, by %s", p.screen, p.picker, p.row, byKeys ? "keys" : "click")
                    << p.screen << p.picker << p.row << byKeys << p.pointer << p.saved;
    }

    void aChoiceFromTheOpenListIsTheValueSaved()
    {
        QFETCH(QString, screen);
        QFETCH(QString, picker);
        QFETCH(int, row);
        QFETCH(bool, byKeys);
        QFETCH(QString, pointer);
        QFETCH(QString, saved);
        Screen s;
        std::unique_ptr<QWidget> view;
        if (screen == QLatin1String("mcp"))
            view = std::make_unique<MCPScreen>(s.e.env());
        else
            view = std::make_unique<SettingsView>(s.e.env(), *fromRawValue<SettingsSection>(screen));
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto* combo = visibleNamed<QComboBox>(view.get(), picker);
        QVERIFY(combo);
        QVERIFY2(combo->currentIndex() != row, "the row must change the value");

        QSignalSpy saves(&s.e.env(), &AppEnvironment::configSaved);
        QVERIFY2(chooseFromOpenList(combo, row, byKeys), "the pop-up did not close on the choice");
        QCOMPARE(combo->currentIndex(), row);
        QTRY_COMPARE_WITH_TIMEOUT(saves.count(), 1, 120000);
        const Json file = readConfig(s.configFile());
        const Json::json_pointer at(pointer.toStdString());
        QVERIFY2(file.contains(at), qPrintable(pointer));
        QCOMPARE(QString::fromStdString(file[at].dump()), saved);
        QVERIFY(s.e.env().config().refusedValue() == std::nullopt);
        // Once the events under way are handled, the closed list holds no current entry, and the
        // picker still shows the choice.
        QTRY_VERIFY(!combo->view()->currentIndex().isValid());
        QCOMPARE(combo->currentIndex(), row);
        QVERIFY(noFurtherSave(s.e.env(), saves, 1));
    }

    // Every check box of every section shortens its text to the room it has: none asks for more
    // than a few characters' width, what it shows fits its width, and it keeps its whole text.
    void checkBoxesFitANarrowView_data()
    {
        QTest::addColumn<QString>("section");
        for (const auto& name : EnumTraits<SettingsSection>::names)
            QTest::newRow(name.data()) << QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    void checkBoxesFitANarrowView()
    {
        QFETCH(QString, section);
        Screen s;
        SettingsView view(s.e.env(), *fromRawValue<SettingsSection>(section));
        view.resize(360, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        for (QCheckBox* box : view.findChildren<QCheckBox*>()) {
            if (box->text().isEmpty() || !box->isVisible())
                continue;
            auto* fitted = qobject_cast<ElidedCheckBox*>(box);
            QVERIFY2(fitted, qPrintable(box->text()));
            QVERIFY(!fitted->fullText().isEmpty());
            QVERIFY2(box->minimumSizeHint().width() <= 100, qPrintable(fitted->fullText()));
            const int room =
                box->width() - (box->sizeHint().width() - FitText::naturalWidth(fitted->fullText(), box->font()));
            QVERIFY2(FitText::naturalWidth(fitted->shownText(), box->font()) <= room + 1,
                     qPrintable(fitted->shownText()));
            QCOMPARE(fitted->isElided(), FitText::naturalWidth(fitted->fullText(), box->font()) > room);
        }
    }

    void typingIsLiveAndOnlyReturnSaves()
    {
        Screen s;
        QSignalSpy saves(&s.e.env(), &AppEnvironment::configSaved);
        SettingsView view(s.e.env(), SettingsSection::general);
        view.show();
        auto* review = visibleNamed<QLineEdit>(&view, QStringLiteral("Daily review time"));
        QVERIFY(review);
        const AppConfig before = s.e.env().config();
        review->selectAll();
        QTest::keyClicks(review, QStringLiteral("06:15"));
        QCOMPARE(s.e.env().config().dailyReviewTime, QStringLiteral("06:15"));
        QVERIFY(noFurtherSave(s.e.env(), saves, 0, before)); // the file keeps the old time
        QTest::keyClick(review, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(saves.count(), 2, 120000); // the check's own save, then Return's
        QCOMPARE(QString::fromStdString(readConfig(s.configFile())["dailyReviewTime"].get<std::string>()),
                 QStringLiteral("06:15"));
    }

    // A text that is no time of day is refused in words, neither made live nor saved; the time in
    // force stays, and the next real time is taken as any is.
    void reviewTimeThatIsNoTimeIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("out of range") << "25:99";
        QTest::newRow("hour 24") << "24:00";
        QTest::newRow("no minutes") << "21";
        QTest::newRow("words") << "late";
        QTest::newRow("one digit each") << "6:1";
    }
    void reviewTimeThatIsNoTimeIsRefused()
    {
        QFETCH(QString, typed);
        Screen s;
        QSignalSpy saves(&s.e.env(), &AppEnvironment::configSaved);
        SettingsView view(s.e.env(), SettingsSection::general);
        view.show();
        auto* review = visibleNamed<QLineEdit>(&view, QStringLiteral("Daily review time"));
        QVERIFY(review);
        auto* problem = view.findChild<QLabel*>(QStringLiteral("reviewTimeProblem"));
        QVERIFY(problem && problem->isHidden());
        const AppConfig before = s.e.env().config();
        review->selectAll();
        QTest::keyClicks(review, typed);
        QTest::keyClick(review, Qt::Key_Return);
        const QString said = QStringLiteral("“") + typed +
                             QStringLiteral("” is not a time of day: give hours and minutes from 00:00 to 23:59, as in "
                                            "21:30. The review stays at 21:30.");
        QCOMPARE(problem->text(), said);
        QVERIFY(problem->isVisible());
        QCOMPARE(review->accessibleDescription(), said);
        QCOMPARE(s.e.env().config().dailyReviewTime, QStringLiteral("21:30"));
        QVERIFY(noFurtherSave(s.e.env(), saves, 0, before));

        review->selectAll();
        QTest::keyClicks(review, QStringLiteral("22:05"));
        QVERIFY(problem->isHidden());
        QVERIFY(review->accessibleDescription().isEmpty());
        QTest::keyClick(review, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromStdString(readConfig(s.configFile())["dailyReviewTime"].get<std::string>()),
            QStringLiteral("22:05"), 120000);
    }

    void aSaveThatFailsSaysSoAndPutsTheValueBack()
    {
        Screen s;
        SettingsView view(s.e.env(), SettingsSection::reminders);
        view.show();
        // A folder where the file should be: the replacement cannot be written.
        QVERIFY(QFile::remove(s.configFile()));
        QVERIFY(QDir().mkpath(s.configFile()));
        auto* push = visibleNamed<QAbstractButton>(&view, QStringLiteral("Needs push"));
        QVERIFY(push->isChecked());
        push->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().saveError().isEmpty(), 120000);
        QVERIFY(push->isChecked());
        QVERIFY(s.e.env().config().reminders.needsPush);
        auto* banner = view.findChild<QLabel*>(QStringLiteral("saveError"));
        QVERIFY(banner && banner->isVisible());

        // Typed text goes back to what the file last held.
        SettingsView general(s.e.env(), SettingsSection::general);
        general.show();
        auto* review = visibleNamed<QLineEdit>(&general, QStringLiteral("Daily review time"));
        review->selectAll();
        QTest::keyClicks(review, QStringLiteral("08:00"));
        QTest::keyClick(review, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s.e.env().config().dailyReviewTime, QStringLiteral("21:30"), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("21:30"), 120000);

        // Once the file can be written again, the next change is kept and the message goes.
        QVERIFY(QDir(s.configFile()).removeRecursively());
        push->click();
        QTRY_VERIFY_WITH_TIMEOUT(view.model().saveError().isEmpty(), 120000);
        QVERIFY(!s.e.env().config().reminders.needsPush);
        QCOMPARE(readConfig(s.configFile())["reminders"]["needsPush"], Json(false));
    }

    void startAtLoginIsTheAutostartEntry()
    {
        Screen s;
        SettingsView view(s.e.env(), SettingsSection::general);
        view.show();
        auto* login = visibleNamed<QAbstractButton>(&view, QStringLiteral("Start at login"));
        const QString entry = s.configHome.filePath(QStringLiteral("autostart/tarnwick.desktop"));
        QCOMPARE(StartAtLogin::entryPath(), entry);
        QVERIFY(!login->isChecked());

        login->click();
        QVERIFY(QFile::exists(entry));
        QVERIFY(StartAtLogin::isEnabled());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        QTRY_COMPARE_WITH_TIMEOUT(readConfig(s.configFile())["startAtLogin"], Json(true), 120000);

        login->click();
        QVERIFY(!QFile::exists(entry));
        QTRY_COMPARE_WITH_TIMEOUT(readConfig(s.configFile())["startAtLogin"], Json(false), 120000);

        // The switch shows the entry, whatever the configuration says; an entry switched off
        // by the desktop counts as off.
        QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
        QFile edited(entry);
        QVERIFY(edited.open(QIODevice::WriteOnly));
        edited.write("[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n");
        edited.close();
        QVERIFY(!StartAtLogin::isEnabled());
        SettingsView again(s.e.env(), SettingsSection::general);
        QVERIFY(!visibleNamed<QAbstractButton>(&again, QStringLiteral("Start at login"))->isChecked());
    }

    void autostartExecQuotesThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/tarnwick" << QByteArray("Exec=\"/usr/bin/tarnwick\"");
        QTest::newRow("blank") << "/opt/my apps/tarnwick" << QByteArray("Exec=\"/opt/my apps/tarnwick\"");
        QTest::newRow("reserved") << "/o/$x\"`%" << QByteArray("Exec=\"/o/\\\\$x\\\\\"\\\\`%%\"");
        QTest::newRow("backslash") << "/o/a\\b" << QByteArray("Exec=\"/o/a\\\\\\\\b\"");
    }

    void autostartExecQuotesThePath()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, exec);
        const std::optional<QByteArray> text = StartAtLogin::entryText(path);
        QVERIFY(text);
        QVERIFY2(text->split('\n').contains(exec), text->constData());
        // The installed desktop entry's icon, so the session's startup list shows the app's own.
        QVERIFY2(text->split('\n').contains("Icon=tarnwick"), text->constData());
    }

    void autostartRefusesALineBreakInThePath()
    {
        QVERIFY(!StartAtLogin::entryText(QStringLiteral("/tmp/a\nExec=evil")));
        QTemporaryDir home;
        EnvGuard xdg("XDG_CONFIG_HOME", home.path().toUtf8());
        QVERIFY(StartAtLogin::apply(true, QStringLiteral("/tmp/a\nb")).has_value());
        QVERIFY(!QFile::exists(StartAtLogin::entryPath()));
    }

    void changingTheIntervalRestartsTheScanLoop()
    {
        EnvHarness::Harness h;
        std::vector<std::chrono::milliseconds> waits;
        h.make({.loopWait = [&waits](std::chrono::milliseconds wait) {
            waits.push_back(wait);
            return std::chrono::milliseconds(std::chrono::hours(24));
        }});
        AppConfig config;
        config.didOnboard = true;
        config.scanIntervalMinutes = 30;
        h.env->setConfig(config);
        h.env->startPeriodicScanning();
        QTRY_COMPARE_WITH_TIMEOUT(waits.size(), std::size_t(1), 120000);
        QCOMPARE(waits.back(), std::chrono::milliseconds(std::chrono::minutes(30)));

        SettingsModel model(*h.env, SettingsSection::general);
        model.setScanInterval(5);
        QTRY_COMPARE_WITH_TIMEOUT(waits.size(), std::size_t(2), 120000);
        QCOMPARE(waits.back(), std::chrono::milliseconds(std::chrono::minutes(5)));
        model.setScanInterval(5); // the same option again: no restart
        QVERIFY(EventQueue::settle());
        QCOMPARE(waits.size(), std::size_t(2));
    }

    void repositoryFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("trackedOnly");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("empty") << "" << false << QList<int>{0, 1, 2};
        QTest::newRow("only blanks") << " \t " << false << QList<int>{0, 1, 2};
        QTest::newRow("blanks trimmed, case ignored") << "  API " << false << QList<int>{0};
        QTest::newRow("display name") << "shiny" << false << QList<int>{1};
        QTest::newRow("category") << "infra" << false << QList<int>{2};
        QTest::newRow("path") << "/work/" << false << QList<int>{0, 1};
        QTest::newRow("tracked only") << "" << true << QList<int>{0, 2};
        QTest::newRow("tracked only and a query") << "/work/" << true << QList<int>{0};
        QTest::newRow("no match") << "zzz" << false << QList<int>{};
    }

    void repositoryFilter()
    {
        QFETCH(QString, search);
        QFETCH(bool, trackedOnly);
        QFETCH(QList<int>, positions);
        std::vector<RepoConfig> repos(3);
        repos[0].name = QStringLiteral("my-api-server");
        repos[0].localPath = QStringLiteral("/work/my-api-server");
        repos[1].name = QStringLiteral("site");
        repos[1].displayName = QStringLiteral("Shiny Site");
        repos[1].localPath = QStringLiteral("/work/site");
        repos[1].trackingEnabled = false;
        repos[2].name = QStringLiteral("deploy");
        repos[2].category = QStringLiteral("Infra");
        repos[2].localPath = QStringLiteral("/srv/deploy");
        QList<int> got;
        for (std::size_t p : SettingsModel::visiblePositions(repos, search, trackedOnly))
            got.append(int(p));
        QCOMPARE(got, positions);
    }

    void staleDaysStepperStoresAbsentAtZero()
    {
        Screen s;
        SettingsView view(s.e.env(), SettingsSection::repositories);
        view.show();
        QSignalSpy saves(&s.e.env(), &AppEnvironment::configSaved);
        auto* up = visibleNamed<QAbstractButton>(&view, QStringLiteral("Increase stale days for alpha"));
        auto* down = visibleNamed<QAbstractButton>(&view, QStringLiteral("Decrease stale days for alpha"));
        QVERIFY(up && down && !down->isEnabled());
        up->click();
        QCOMPARE(s.e.env().config().repositories[0].staleDaysThreshold, std::optional<qint64>(1));
        down->click();
        QCOMPARE(s.e.env().config().repositories[0].staleDaysThreshold, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(saves.count(), 2, 120000);
        QVERIFY(!readConfig(s.configFile())["repositories"][0].contains("staleDaysThreshold"));
    }

    void discoveryAddsTheNewOnesAndSaysHowMany()
    {
        Screen s; // "alpha" is configured
        const QString folder = s.e.fx.mkdir(QStringLiteral("code"));
        for (const char* name : {"b1", "b2", "b3", "ignored"})
            s.e.fx.init(QStringLiteral("code/") + QLatin1String(name));
        const QString configured = s.e.fx.init(QStringLiteral("code/known")).path();
        AppConfig config = s.e.env().config();
        config.scanFolders = {folder};
        config.repositories.push_back(EnvHarness::configured(configured));
        config.ignoredRepoIDs = {QFileInfo(s.e.fx.path(QStringLiteral("code/ignored"))).canonicalFilePath()};
        s.e.env().setConfig(config);

        SettingsModel model(s.e.env(), SettingsSection::repositories);
        model.discover();
        QVERIFY(model.isDiscovering());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isDiscovering(), 120000);
        QCOMPARE(model.discoverMessage(), std::optional<QString>(QStringLiteral("Found 5 repos · added 3 new")));
        QCOMPARE(s.e.env().config().repositories.size(), std::size_t(5));
        QVERIFY(s.e.env().newlyDetectedRepoIDs().isEmpty());

        model.discover();
        model.cancelDiscovery();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isDiscovering(), 120000);
        QCOMPARE(model.discoverMessage(), std::optional<QString>(QStringLiteral("Discovery cancelled")));
        QCOMPARE(s.e.env().config().repositories.size(), std::size_t(5));
    }

    void apiKeyGoesToTheSecretServiceOnly()
    {
        Screen s;
        AppConfig config = s.e.env().config();
        config.ai.provider = AIPrefs::Provider::anthropic;
        config.ai.keychainRef =
            QStringLiteral("tarnwick-test-ai-key-") + QString::number(QCoreApplication::applicationPid());
        s.e.env().setConfig(config);
        SettingsView view(s.e.env(), SettingsSection::ai);
        view.show();
        auto* key = visibleNamed<QLineEdit>(&view, QStringLiteral("Anthropic API key"));
        auto* save = visibleNamed<QAbstractButton>(&view, QStringLiteral("Save key"));
        QVERIFY(key && save);
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QVERIFY(!save->isEnabled());

        // A line break pasted with the key is refused with a reason, and nothing is stored.
        view.model().setApiKeyDraft(QStringLiteral("sk-ant-one\n"));
        save->click();
        QVERIFY(!view.model().apiKeyError().isEmpty());
        QVERIFY(!view.model().apiKeySaved());

        const QString secret = QStringLiteral("sk-ant-test-") + QString::number(QCoreApplication::applicationPid());
        key->clear();
        QTest::keyClicks(key, secret);
        QVERIFY(save->isEnabled());
        save->click();
        QTRY_VERIFY_WITH_TIMEOUT(view.model().apiKeySaved(), 60000);
        QVERIFY(view.model().apiKeyError().isEmpty());
        QVERIFY(key->text().isEmpty());
        QVERIFY(!save->isEnabled());
        QCOMPARE(s.e.env().keychain().string(config.ai.keychainRef), std::optional<QString>(secret));
        QFile file(s.configFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(secret.toUtf8()));
        s.e.env().keychain().deleteItem(config.ai.keychainRef);
    }
};

TARNWICK_TEST(SettingsTest)
#include "SettingsTest.moc"
