#include "EnvGuard.h"
#include "Shell/RootView.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "UI/Components/FolderPicker.h"
#include "UI/Onboarding/OnboardingModel.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/StartAtLogin.h"
#include "UiHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// A first start: nothing configured, a scan folder holding three real repositories.
struct FirstStart {
    GitFixture fx;
    EnvHarness::Harness h;
    QTemporaryDir configHome;
    EnvGuard xdg{"XDG_CONFIG_HOME", configHome.path().toUtf8()};
    QString folder;
    QStringList ids;

    explicit FirstStart(bool autoTrack)
    {
        h.make();
        folder = fx.mkdir(QStringLiteral("code"));
        for (const char* name : {"alpha", "beta", "nested/gamma"}) {
            GitRepo repo = fx.init(QStringLiteral("code/") + QLatin1String(name));
            repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
            ids.append(QFileInfo(repo.path()).canonicalFilePath());
        }
        AppConfig config;
        config.autoTrackNewRepos = autoTrack;
        h.env->setConfig(config);
        h.env->store().load();
    }
    AppEnvironment& env() { return *h.env; }

    nlohmann::json file() const
    {
        QFile f(h.configFile());
        if (!f.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(f.readAll().toStdString());
    }
};

QAbstractButton* button(QWidget* root, const QString& name)
{
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(root))
            return b;
    return nullptr;
}

bool shown(QWidget* root, const QString& text)
{
    for (auto* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    return false;
}

QString focusedName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->accessibleName() : QStringLiteral("(nothing)");
}

// A key on whatever holds the focus, as the keyboard sends it; a button pressed from the keys
// clicks a moment later.
void keyOnFocus(Qt::Key key)
{
    QWidget* w = QApplication::focusWidget();
    QVERIFY2(w, "nothing holds the focus");
    QTest::keyClick(w, key);
}

} // namespace

class OnboardingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { FolderPicker::setChooser({}); }

    void stepsAndTheirButtons()
    {
        FirstStart s(false);
        OnboardingView view(s.env());
        view.show();
        OnboardingModel& m = view.model();
        QVERIFY(!button(&view, QStringLiteral("Back")));
        QVERIFY(button(&view, QStringLiteral("Start")));
        m.next();
        QCOMPARE(m.step(), 1);
        QVERIFY(button(&view, QStringLiteral("Back")));
        QAbstractButton* cont = button(&view, QStringLiteral("Continue"));
        QVERIFY(cont && !cont->isEnabled());

        FolderPicker::setChooser([&s](QWidget*, const QString&, const QString&) {
            return QStringList{s.folder, s.folder};
        });
        button(&view, QStringLiteral("Add folder…"))->click();
        QCOMPARE(m.folders(), QStringList{s.folder});
        QVERIFY(cont->isEnabled());
        m.removeFolder(s.folder);
        QVERIFY(!cont->isEnabled());
        m.addFolders({s.folder});

        m.next();
        QAbstractButton* scan = button(&view, QStringLiteral("Scan"));
        QVERIFY(scan && scan->isEnabled());
        scan->click();
        QVERIFY(m.isScanning());
        QVERIFY(button(&view, QStringLiteral("Scanning…")));
        QTRY_VERIFY_WITH_TIMEOUT(!m.isScanning(), 120000);
        QCOMPARE(m.discovered().size(), 3);
        QCOMPARE(m.selected().size(), 3); // everything found is preselected
        m.setSelected(s.ids[1], false);
        m.back();
        m.next();
        QCOMPARE(m.selected().size(), 2); // back and forth keeps the choice
        m.next();
        m.next();
        QCOMPARE(m.step(), OnboardingModel::lastStep);
        QVERIFY(button(&view, QStringLiteral("Open Dashboard")));
        // Each count with its noun in the number it takes.
        QVERIFY(shown(&view, QStringLiteral("You will track 2 repositories across 1 folder.")));
        m.setSelected(s.ids[2], false);
        QVERIFY(shown(&view, QStringLiteral("You will track 1 repository across 1 folder.")));
        m.next(); // no step beyond the last
        QCOMPARE(m.step(), OnboardingModel::lastStep);
        // Nothing was saved on the way.
        QVERIFY(!s.file().value("didOnboard", false));
    }

    // The list of repositories found is one Tab stop, however long: from it Tab goes to Back and
    // then Continue; the arrows move from box to box, Space ticks the one with the focus, and Tab
    // comes back to the box last used.
    void repositoryListIsOneTabStop()
    {
        FirstStart s(false);
        OnboardingView view(s.env());
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        OnboardingModel& m = view.model();
        m.addFolders({s.folder});
        m.next();
        m.next();
        QCOMPARE(m.step(), 2);
        m.runDiscover();
        QTRY_VERIFY_WITH_TIMEOUT(!m.isScanning(), 120000);
        QCOMPARE(m.discovered().size(), 3);
        button(&view, QStringLiteral("Continue"))->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focusedName(), QStringLiteral("Continue"));

        QStringList stops;
        for (int i = 0; i < 8 && (stops.isEmpty() || stops.last() != QStringLiteral("Continue")); ++i) {
            keyOnFocus(Qt::Key_Tab);
            stops.append(focusedName());
        }
        QCOMPARE(stops, (QStringList{"Scan", "alpha", "Back", "Continue"}));

        keyOnFocus(Qt::Key_Backtab);
        keyOnFocus(Qt::Key_Backtab);
        QCOMPARE(focusedName(), QStringLiteral("alpha"));
        keyOnFocus(Qt::Key_Down);
        QCOMPARE(focusedName(), QStringLiteral("beta"));
        keyOnFocus(Qt::Key_Space);
        QVERIFY(!m.selected().contains(s.ids[1]));
        QVERIFY(m.selected().contains(s.ids[0]));
        keyOnFocus(Qt::Key_End);
        QCOMPARE(focusedName(), QStringLiteral("gamma"));
        keyOnFocus(Qt::Key_Down); // the last box keeps the focus
        QCOMPARE(focusedName(), QStringLiteral("gamma"));
        keyOnFocus(Qt::Key_Up);
        QCOMPARE(focusedName(), QStringLiteral("beta"));
        keyOnFocus(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("Back"));
        keyOnFocus(Qt::Key_Backtab);
        QCOMPARE(focusedName(), QStringLiteral("beta"));
    }

    // The whole wizard from the keys: each step's main action holds the focus when it comes, so
    // Enter or Space never lands on "Back".
    void keyboardAloneWalksToTheEnd()
    {
        FirstStart s(false);
        RootView root(s.env());
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        auto* view = root.findChild<OnboardingView*>();
        QVERIFY(view);
        OnboardingModel& m = view->model();
        // The dialog is a window of its own that takes the keyboard, and nothing hands it back
        // when it goes.
        FolderPicker::setChooser([&s](QWidget*, const QString&, const QString&) {
            QWidget dialog;
            dialog.show();
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                qWarning("the stand-in dialog never became active");
            dialog.hide();
            return QStringList{s.folder};
        });

        QTRY_COMPARE(focusedName(), QStringLiteral("Start"));
        // Before any key is pressed, the ring shows that Enter goes to it.
        QVERIFY(Appearance::showsFocusRing(QApplication::focusWidget()));
        keyOnFocus(Qt::Key_Return);
        QTRY_COMPARE(m.step(), 1);
        QTRY_COMPARE(focusedName(), QStringLiteral("Add folder…"));
        keyOnFocus(Qt::Key_Return);
        QTRY_COMPARE(m.folders(), QStringList{s.folder});
        // With a folder chosen the way on is the main action, in the window that has the keyboard.
        QTRY_COMPARE(QApplication::activeWindow(), root.window());
        QTRY_COMPARE(focusedName(), QStringLiteral("Continue"));
        keyOnFocus(Qt::Key_Space);
        QTRY_COMPARE(m.step(), 2);
        QTRY_COMPARE(focusedName(), QStringLiteral("Scan"));
        keyOnFocus(Qt::Key_Space);
        QTRY_VERIFY(m.isScanning() || !m.discovered().isEmpty());
        QCOMPARE(focusedName(), QStringLiteral("Continue")); // not "Back": "Scan" greyed out under it
        QTRY_VERIFY_WITH_TIMEOUT(!m.isScanning(), 120000);
        QCOMPARE(m.discovered().size(), 3);
        QCOMPARE(focusedName(), QStringLiteral("Continue"));

        // Enter from a repository's check box moves on, and the next step has its own focus.
        QCheckBox* first = nullptr;
        for (auto* box : view->findChildren<QCheckBox*>())
            if (box->accessibleName() == m.discovered().first().name)
                first = box;
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        keyOnFocus(Qt::Key_Space);
        QCOMPARE(m.selected().size(), 2);
        keyOnFocus(Qt::Key_Return);
        QTRY_COMPARE(m.step(), 3);
        QTRY_COMPARE(focusedName(), QStringLiteral("Continue"));
        keyOnFocus(Qt::Key_Return);
        QTRY_COMPARE(m.step(), 4);
        QTRY_COMPARE(focusedName(), QStringLiteral("Open Dashboard"));
        QVERIFY(view->window()->testAttribute(Qt::WA_KeyboardFocusChange)); // the ring shows where it is
        bool scanned = false;
        connect(&s.env(), &AppEnvironment::lastScanAtChanged, this, [&scanned] { scanned = true; });
        keyOnFocus(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!root.showsOnboarding(), 120000);
        // The keyboard goes on from the first screen.
        QTRY_VERIFY2(QApplication::focusWidget() && root.currentScreen() &&
                         root.currentScreen()->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(focusedName()));
        QWidget* firstStop = QApplication::focusWidget();
        keyOnFocus(Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() && QApplication::focusWidget() != firstStop, qPrintable(focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(scanned, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.env().isScanning(), 120000);
        // The unticked one is listed with tracking off.
        QCOMPARE(int(s.env().config().repositories.size()), 3);
        QCOMPARE(std::count_if(s.env().config().repositories.cbegin(), s.env().config().repositories.cend(),
                               [](const RepoConfig& r) { return r.trackingEnabled; }),
                 2);
    }

    void finishLeavesWhatTheWizardChose_data()
    {
        QTest::addColumn<bool>("autoTrack");
        QTest::newRow("auto-tracking off") << false;
        // Auto-track enrols what appears later, never what the user unticked.
        QTest::newRow("auto-tracking on") << true;
    }

    // Every repository the wizard listed is configured; the unticked one with tracking off, so no
    // scan reads it and Settings lists it, where turning it on makes the next scan read it.
    void finishLeavesWhatTheWizardChose()
    {
        QFETCH(bool, autoTrack);
        FirstStart s(autoTrack);
        RootView root(s.env());
        root.show();
        QVERIFY(root.showsOnboarding());
        auto* view = root.findChild<OnboardingView*>();
        QVERIFY(view);
        OnboardingModel& m = view->model();
        m.addFolders({s.folder});
        m.runDiscover();
        QTRY_VERIFY_WITH_TIMEOUT(!m.isScanning(), 120000);
        m.setSelected(s.ids[1], false);
        m.setPref(&ReminderPrefs::staleDirty, false);

        bool scanned = false;
        connect(&s.env(), &AppEnvironment::lastScanAtChanged, this, [&scanned] { scanned = true; });
        m.finish();
        QTRY_VERIFY_WITH_TIMEOUT(!root.showsOnboarding(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(scanned, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.env().isScanning(), 120000);

        const nlohmann::json file = s.file();
        QCOMPARE(file["didOnboard"], true);
        QCOMPARE(file["scanFolders"], nlohmann::json::array({s.folder.toStdString()}));
        QCOMPARE(file["reminders"]["staleDirty"], false);
        QCOMPARE(file["reminders"]["needsPush"], true);
        QCOMPARE(file["reminders"]["pushAfterMinutes"], 120); // thresholds carried through
        QCOMPARE(file["startAtLogin"], false);
        // The agent's roots were empty when its server started: they are the scan folders now.
        QCOMPARE(file["agent"]["allowedRoots"], nlohmann::json::array({s.folder.toStdString()}));
        QCOMPARE(s.env().config().agent.allowedRoots, QStringList{s.folder});
        const auto configured = [&s] {
            QStringList ids;
            for (const RepoConfig& repo : s.env().config().repositories)
                ids.append(repo.id + (repo.trackingEnabled ? QStringLiteral(" on") : QStringLiteral(" off")));
            return ids;
        };
        const QStringList listed{s.ids[0] + QStringLiteral(" on"), s.ids[1] + QStringLiteral(" off"),
                                 s.ids[2] + QStringLiteral(" on")};
        QCOMPARE(configured(), listed);
        QCOMPARE(int(file["repositories"].size()), 3);
        QCOMPARE(file["repositories"][1]["trackingEnabled"], false);
        QCOMPARE(file["ignoredRepoIDs"], nlohmann::json::array());
        QCOMPARE(s.env().newlyDetectedRepoIDs(), QStringList{});
        QVERIFY(!s.env().store().latestSnapshot(s.ids[1]));

        // Nor any later scan.
        bool again = false;
        s.env().scanNow([&again] { again = true; });
        QTRY_VERIFY_WITH_TIMEOUT(again, 120000);
        QCOMPARE(configured(), listed);
        QCOMPARE(s.env().newlyDetectedRepoIDs(), QStringList{});
        QVERIFY(!s.env().store().latestSnapshot(s.ids[1]));
        // Onboarding does not register the program to start at login.
        QVERIFY(!QFile::exists(StartAtLogin::entryPath()));

        // Settings lists it, tracking off, and turns it on; the next scan reads it.
        SettingsView settings(s.env(), SettingsSection::repositories);
        settings.show();
        auto* track = qobject_cast<QCheckBox*>(button(&settings, QStringLiteral("Track beta")));
        QVERIFY2(track, "Settings does not list the unticked repository");
        QVERIFY(!track->isChecked());
        track->click();
        QVERIFY(s.env().config().repositories[1].trackingEnabled);
        QTRY_COMPARE_WITH_TIMEOUT(s.file()["repositories"][1]["trackingEnabled"], true, 120000);
        bool third = false;
        s.env().scanNow([&third] { third = true; });
        QTRY_VERIFY_WITH_TIMEOUT(third, 120000);
        QVERIFY(s.env().store().latestSnapshot(s.ids[1]));
        QCOMPARE(int(s.env().config().repositories.size()), 3);
    }

    void aFinishThatCannotSaveKeepsTheWizard()
    {
        FirstStart s(false);
        RootView root(s.env());
        root.show();
        auto* view = root.findChild<OnboardingView*>();
        OnboardingModel& m = view->model();
        m.addFolders({s.folder});
        QVERIFY(QDir().mkpath(s.h.configFile())); // the file cannot be replaced
        m.finish();
        QTRY_VERIFY_WITH_TIMEOUT(!m.finishing(), 120000);
        QVERIFY(!m.finishError().isEmpty());
        QVERIFY(root.showsOnboarding());
        QVERIFY(!s.env().config().didOnboard);
    }
};

TARNWICK_TEST(OnboardingTest)
#include "OnboardingTest.moc"
