/*
 * Exercises the inventory, git alignment and accounts screens, including the add-account sheet,
 * against a fixture environment whose store and configuration each test fills itself. Most tests
 * pass a view model's completion callback through run, verify the result, then check the model's
 * rows, sections or overview counts. Others build the real widget, wait for it to load, and read
 * what it shows through labelTexts, or through pushButton by accessible name. Opening a terminal
 * or editor is redirected to OpeningDesktop for as long as an InstalledOpeningDesktop lives, so it
 * only records a line. The account tests that talk to GitHub use EnvSyncHarness's server under an
 * isolated git home.
 */
#include "../App/EnvSyncHarness.h"
#include "EnvGuard.h"
#include "GitFixture.h"
#include "ScreenFixture.h"
#include "SecretServiceCheck.h"
#include "TestRegistry.h"
#include "Theme/Glyphs.h"
#include "Theme/Pills.h"
#include "UI/Accounts/AccountsView.h"
#include "UI/Accounts/AddAccountSheet.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/GlassCard.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/Inventory/GitHubInventoryView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace ScreenFixture;
using Kind = RepositoryMappingKind;
using Sync = SyncStateStatus;

namespace {

// The states below are what a sync of a connected account leaves; without one the screen shows
// git's own view instead.
void withConnectedAccount(Fixture& f)
{
    // The config is edited as a copy and written back with setConfig, so the account list ends up
    // holding exactly this one connected account and any accounts set before are dropped.
    AppConfig config = f.env().config();
    GitHubAccount account;
    account.id = QStringLiteral("A1");
    account.displayName = QStringLiteral("Work");
    account.status = GitHubAccountStatus::connected;
    config.accounts = {account};
    f.env().setConfig(config);
}

// Copies each row's name in the order the rows were given, so a comparison also checks the order.
QStringList names(const std::vector<const InventoryRow*>& rows)
{
    QStringList out;
    for (const InventoryRow* r : rows)
        out << r->name;
    return out;
}

// Turns each section into one string: the raw status, a colon, then the entries' repo ids joined
// by commas. A needsPush section holding ahead and elsewhere becomes "needsPush:ahead,elsewhere".
// Section and entry order are kept, so QCOMPARE checks both.
QStringList sectionStatuses(const GitAlignmentViewModel& vm)
{
    QStringList out;
    for (const auto& s : vm.sections()) {
        QStringList repos;
        for (const auto& e : s.entries)
            repos << e.line.repoID;
        out << rawValue(s.status) + QLatin1Char(':') + repos.join(QLatin1Char(','));
    }
    return out;
}

// Hands the model's load the completion callback that run supplies and returns run's result for
// the caller to QVERIFY.
bool load(GitAlignmentViewModel& vm, AppEnvironment& env)
{
    return run([&](std::function<void()> done) { vm.load(env, std::move(done)); });
}

// findChildren searches recursively, so labels inside nested cards count too. A label is kept
// unless its text is empty or it is itself hidden. Every pill's text is added whatever its state.
QStringList labelTexts(QWidget* root)
{
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (!l->text().isEmpty() && !l->isHidden())
            out << l->text();
    for (GlassPill* p : root->findChildren<GlassPill*>())
        out << p->text();
    return out;
}

// The desktop as the tests see it: what would have been opened, and whether the programs exist.
struct OpeningDesktop : DesktopServices {
    // One entry per request, "terminal <path>" or "code <path>", with the path exactly as the
    // screen passed it.
    QStringList started;
    // When a flag is false the matching program getter returns an empty string, and the alignment
    // test then expects that button to be disabled.
    bool hasTerminal = true;
    bool hasCode = true;
    // The extra argument list is ignored; only the path is recorded.
    void openTerminal(const QString& path, const QStringList&) override
    {
        started << QStringLiteral("terminal ") + path;
    }
    void openVSCode(const QString& path) override { started << QStringLiteral("code ") + path; }
    QString terminalProgram() const override { return hasTerminal ? QStringLiteral("/usr/bin/xterm") : QString(); }
    QString vsCodeProgram() const override { return hasCode ? QStringLiteral("/usr/bin/code") : QString(); }
};

// Installs the fake desktop on construction and clears it on destruction. Declare it before any
// view that uses it, so it is destroyed after that view.
struct InstalledOpeningDesktop {
    OpeningDesktop desktop;
    InstalledOpeningDesktop() { DesktopServices::setCurrent(&desktop); }
    ~InstalledOpeningDesktop() { DesktopServices::setCurrent(nullptr); }
};

// Returns the first button whose accessible name matches exactly, or nullptr. Callers wait for a
// non-null result before clicking, because cards can appear after the model loads.
QPushButton* pushButton(QWidget* root, const QString& name)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}

} // namespace

// The inventory, the alignment and the accounts screens over a fixture store and a fake GitHub API.
class GitHubScreensTest : public QObject {
    Q_OBJECT

    // Two accounts' repositories, one mapped; two configured repositories, one unlinked.
    static void fillInventory(Fixture& f)
    {
        // Only alpha and loose are local, and loose has no mapping, so it stays a local-only row
        // listed after the remote ones.
        f.setRepos({repo("alpha"), repo("loose")});
        f.store().upsertAccount(account("acc", "Work"));
        const RemoteRepository alpha = remote("acc", "alpha");
        // Account acc gets three remotes with different flags. secret is the one the private-only
        // segment later keeps.
        f.store().replaceRemoteRepos("acc",
                                     {alpha, remote("acc", "secret", true), remote("acc", "attic", false, true)});
        // No account record exists for gone, yet searching its id still finds orphan.
        f.store().replaceRemoteRepos("gone", {remote("gone", "orphan")});
        // The mapping uses alpha's id, so only alpha pairs a remote with a local repository; five
        // rows result: four remotes plus loose.
        f.store().replaceMappings({mapping("alpha", alpha.id, Kind::mapped)});
    }

private Q_SLOTS:
    void inventorySearchesNamesAndAccountsOnly_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // A search that is empty or only whitespace keeps all five rows. Matching ignores case and
        // covers repository names, account display names and bare account ids, but never local
        // paths, even though local repos live under /work/.
        QTest::newRow("empty") << "" << QStringList{"octo/alpha", "octo/attic", "octo/orphan", "octo/secret", "loose"};
        QTest::newRow("spaces only") << "  \t"
                                     << QStringList{"octo/alpha", "octo/attic", "octo/orphan", "octo/secret", "loose"};
        QTest::newRow("capitals") << "SECRET" << QStringList{"octo/secret"};
        QTest::newRow("account display name") << "work" << QStringList{"octo/alpha", "octo/attic", "octo/secret"};
        QTest::newRow("account id of a vanished account") << "gone" << QStringList{"octo/orphan"};
        QTest::newRow("local path not searched") << "/work/" << QStringList{};
    }
    void inventorySearchesNamesAndAccountsOnly()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        Fixture f;
        fillInventory(f);
        GitHubInventoryViewModel vm;
        QVERIFY(run([&](std::function<void()> d) { vm.load(f.env(), std::move(d)); }));
        vm.setSearch(search);
        // For example, a result of secret, alpha, attic, orphan and then loose has only its first
        // four names sorted, so loose must still come last.
        QStringList shown = names(vm.filtered());
        // The store keeps remote repositories in no defined order; local rows come last.
        std::sort(shown.begin(), shown.end() - (shown.contains("loose") ? 1 : 0));
        QCOMPARE(shown, found);
    }

    void inventorySegmentsReloadAndTypingOnlyNarrows()
    {
        Fixture f;
        fillInventory(f);
        GitHubInventoryView view(f.env());
        // The view starts loading on construction, so the first wait catches that load. Each
        // segment click adds exactly one more signal.
        QSignalSpy loads(&view.model(), &GitHubInventoryViewModel::rowsChanged);
        QVERIFY(loads.wait());
        // Four remotes plus the local loose give "5 repositories"; with one row the subtitle
        // switches to the singular.
        QCOMPARE(view.subtitleLabel()->text(), QStringLiteral("5 repositories (remote + local)."));
        QCOMPARE(view.cards()->count(), 5);

        view.segment(InventoryFilter::privateOnly)->click();
        QVERIFY(loads.wait());
        QCOMPARE(loads.size(), 2);
        QCOMPARE(names(view.model().filtered()), (QStringList{"octo/secret"}));
        QCOMPARE(view.subtitleLabel()->text(), QStringLiteral("1 repository (remote + local)."));

        view.segment(InventoryFilter::localOnly)->click();
        QVERIFY(loads.wait());
        QCOMPARE(names(view.model().filtered()), (QStringList{"loose"}));
        QList<GlassCard*> cards = view.cards()->findChildren<GlassCard*>();
        QCOMPARE(cards.size(), 1);
        const QStringList texts = labelTexts(cards[0]);
        QVERIFY(texts.contains(QStringLiteral("Local")));
        // A local-only card shows the Local badge and its path.
        QVERIFY(texts.contains(QStringLiteral("/work/loose")));

        QTest::keyClicks(view.searchField(), QStringLiteral("zzz"));
        // Typing emitted no rowsChanged: the count is still three. The search narrows the rows
        // already loaded, and the subtitle counts what is left.
        QCOMPARE(loads.size(), 3);
        QVERIFY(!view.emptyState()->isHidden());
        QVERIFY(labelTexts(view.emptyState()).contains(QStringLiteral("No repository matches this filter.")));
        QVERIFY(labelTexts(view.emptyState())
                    .contains(QStringLiteral("Add an account and run Sync to populate the inventory.")));
        QCOMPARE(view.subtitleLabel()->text(), QStringLiteral("0 repositories (remote + local)."));

        // The search is cleared first so the all segment shows every card again.
        view.searchField()->clear();
        view.segment(InventoryFilter::all)->click();
        QVERIFY(loads.wait());
        for (GlassCard* card : view.cards()->findChildren<GlassCard*>()) {
            const QStringList t = labelTexts(card);
            // secret has no mapping, so its card says "not cloned" and names the account. alpha's
            // card shows the local repository and the Mapped badge.
            if (card->accessibleName() == "octo/secret")
                QVERIFY(t.contains("not cloned") && t.contains("Work") && t.contains("Remote"));
            if (card->accessibleName() == "octo/alpha")
                QVERIFY(t.contains("alpha") && t.contains("Mapped"));
        }
    }

    void inventoryBadges()
    {
        QCOMPARE(GitHubInventoryView::badge(Kind::mapped).text, QStringLiteral("Mapped"));
        QCOMPARE(GitHubInventoryView::badge(Kind::localOnly).text, QStringLiteral("Local"));
        QCOMPARE(GitHubInventoryView::badge(Kind::remoteOnly).text, QStringLiteral("Remote"));
        QCOMPARE(GitHubInventoryView::badge(Kind::accountMismatch).text, QStringLiteral("Account?"));
        QCOMPARE(GitHubInventoryView::badge(Kind::remoteInaccessible).text, QStringLiteral("Inaccessible"));
        // With no account connected GitHub was never asked: neither inaccessible nor a mismatch.
        QCOMPARE(GitHubInventoryView::badge(Kind::remoteInaccessible, false).text, QStringLiteral("No account"));
        QCOMPARE(GitHubInventoryView::badge(Kind::accountMismatch, false).text, QStringLiteral("No account"));
        QCOMPARE(GitHubInventoryView::badge(Kind::mapped, false).text, QStringLiteral("Mapped"));
    }

    // The inventory says no account is connected, and stops saying it once one is.
    void inventorySaysNoAccountIsConnected()
    {
        Fixture f;
        fillInventory(f);
        // loose is mapped as remoteInaccessible so a pill of that kind exists. No account in the
        // config is connected, so the pill must say No account instead.
        f.store().replaceMappings({mapping("alpha", remote("acc", "alpha").id, Kind::mapped),
                                   mapping("loose", remote("acc", "secret", true).id, Kind::remoteInaccessible)});
        GitHubInventoryView view(f.env());
        view.resize(700, 900);
        // The view is shown so that isVisibleTo reflects the notice's real visibility.
        view.show();
        QSignalSpy loads(&view.model(), &GitHubInventoryViewModel::rowsChanged);
        QVERIFY(loads.wait());
        QWidget* notice = view.findChild<QWidget*>(QStringLiteral("noAccount"));
        QVERIFY(notice && notice->isVisibleTo(&view));
        QVERIFY(labelTexts(notice).join(QLatin1Char(' ')).contains(QStringLiteral("No GitHub account is connected")));
        QStringList badges;
        for (GlassPill* pill : view.findChildren<GlassPill*>())
            badges << pill->text();
        QVERIFY2(!badges.contains(QStringLiteral("Inaccessible")) && badges.contains(QStringLiteral("No account")),
                 qPrintable(badges.join(QLatin1Char('|'))));

        // acc is marked connected through the config, then the view reloads. The notice must hide,
        // and the pill must switch back to Inaccessible.
        AppConfig config = f.env().config();
        GitHubAccount work = account("acc", "Work");
        work.status = GitHubAccount::Status::connected;
        config.accounts = {work};
        f.env().setConfig(config);
        view.reload();
        QVERIFY(loads.wait());
        QVERIFY(!notice->isVisibleTo(&view));
        // Queued events get a pass before the pills are collected again.
        QCoreApplication::processEvents();
        badges.clear();
        for (GlassPill* pill : view.findChildren<GlassPill*>())
            badges << pill->text();
        QVERIFY2(badges.contains(QStringLiteral("Inaccessible")), qPrintable(badges.join(QLatin1Char('|'))));
    }

    void alignmentFallsBackToLocalScansWithoutSyncStates()
    {
        Fixture f;
        GitAlignmentViewModel vm;
        // With an empty fixture there is still an overview, with zero tracked repositories and no
        // sections. derivedOffline is set because there are no sync states.
        QVERIFY(load(vm, f.env()));
        QVERIFY(vm.overview());
        QCOMPARE(vm.overview()->tracked, 0);
        QVERIFY(vm.derivedOffline());
        QVERIFY(vm.sections().empty());
        QVERIFY(vm.didLoad());

        RepoConfig local = repo("local");
        // paused is created with false as its second argument. Although it is one commit ahead, it
        // appears in no section and is not counted as tracked.
        f.setRepos({repo("ahead"), local, repo("unpublished"), repo("inStep"), repo("paused", false)});
        RepoSnapshot ahead = snapshot("ahead");
        ahead.ahead = 3;
        f.store().upsertSnapshot(ahead);
        RepoSnapshot noRemote = snapshot("local");
        // A snapshot without a remote URL lands in localOnly.
        noRemote.remoteURL.reset();
        f.store().upsertSnapshot(noRemote);
        RepoSnapshot unpublished = snapshot("unpublished");
        // A remote without an upstream lands in noUpstream.
        unpublished.hasUpstream = false;
        f.store().upsertSnapshot(unpublished);
        // A default snapshot counts as synced and is listed in no section.
        f.store().upsertSnapshot(snapshot("inStep"));
        RepoSnapshot paused = snapshot("paused");
        paused.ahead = 1;
        f.store().upsertSnapshot(paused);
        QVERIFY(load(vm, f.env()));
        QVERIFY(vm.derivedOffline());
        // The sections come in the order needsPush, noUpstream, localOnly. inStep and paused are
        // absent.
        QCOMPARE(sectionStatuses(vm), (QStringList{"needsPush:ahead", "noUpstream:unpublished", "localOnly:local"}));

        // A remote GitHub does not hold is still a remote: its clone sits where its counter counts it.
        f.setRepos(
            {repo("ahead"), local, repo("unpublished"), repo("inStep"), repo("paused", false), repo("elsewhere")});
        RepoSnapshot elsewhere = snapshot("elsewhere");
        // A plain filesystem remote, not a GitHub one, still counts as a remote, so two commits
        // ahead puts it under needsPush.
        elsewhere.remoteURL = QStringLiteral("/srv/git/elsewhere.git");
        elsewhere.ahead = 2;
        f.store().upsertSnapshot(elsewhere);
        QVERIFY(load(vm, f.env()));
        QCOMPARE(sectionStatuses(vm),
                 (QStringList{"needsPush:ahead,elsewhere", "noUpstream:unpublished", "localOnly:local"}));
        QCOMPARE(vm.overview()->needsPush, 2);
        QCOMPARE(vm.overview()->localOnly, 1);
        // elsewhere is dropped again, so the counts below cover the first five repositories.
        f.setRepos({repo("ahead"), local, repo("unpublished"), repo("inStep"), repo("paused", false)});
        QVERIFY(load(vm, f.env()));
        for (const auto& s : vm.sections())
            for (const auto& e : s.entries)
                QVERIFY(!e.suggestion);
        // Offline entries offer no copyable suggestion, yet the line itself carries the command.
        // sections()[1] is the noUpstream section, holding unpublished.
        QCOMPARE(vm.sections()[1].entries[0].line.suggestedCommand, std::optional<QString>("git push -u origin main"));
        // tracked is 4: ahead, local, unpublished and inStep. withRemote is 3, all of them except
        // local. Only inStep is synced.
        QCOMPARE(vm.overview()->tracked, 4);
        QCOMPARE(vm.overview()->withRemote, 3);
        QCOMPARE(vm.overview()->localOnly, 1);
        QCOMPARE(vm.overview()->needsPush, 1);
        QCOMPARE(vm.overview()->noUpstream, 1);
        QCOMPARE(vm.overview()->synced, 1);
    }

    void alignmentSectionsKeepTheFixedOrder()
    {
        Fixture f;
        f.setRepos({repo("a"), repo("b"), repo("c"), repo("d"), repo("e"), repo("f"), repo("g")});
        withConnectedAccount(f);
        // One repository per status. The numeric arguments feed the ahead and behind counts: f is
        // one ahead, g four, and d two behind.
        f.store().replaceSyncStates({state("a", Sync::remoteInaccessible), state("b", Sync::unknown),
                                     state("c", Sync::accountMissing), state("d", Sync::needsPull, 0, 2),
                                     state("e", Sync::synced), state("f", Sync::needsPush, 1),
                                     state("g", Sync::needsPush, 4)});
        // f's branch holds a quote and a command substitution, so the suggested command must be
        // quoted.
        RepoSnapshot odd = snapshot("f");
        odd.branch = QStringLiteral("it's $(x)");
        f.store().upsertSnapshot(odd);
        GitAlignmentViewModel vm;
        QVERIFY(load(vm, f.env()));
        // Sync states exist, so the sections come from them rather than from local scans.
        QVERIFY(!vm.derivedOffline());
        // A copied command keeps an unusual branch one inert shell word.
        for (const auto& e : vm.sections()[0].entries)
            if (e.line.repoID == "f")
                QCOMPARE(e.suggestion->command, QStringLiteral("git push origin 'it'\\''s $(x)'"));
        // Within a section, the order the environment gave (the store's own, undefined).
        AppEnvironment::AlignmentGroups groups;
        // The groups are fetched straight from the environment to learn the needsPush order, which
        // the test cannot fix in advance.
        QVERIFY(run([&](std::function<void()> d) {
            f.env().gitAlignmentGroups([&groups, d](AppEnvironment::AlignmentGroups g) {
                groups = std::move(g);
                d();
            });
        }));
        const QString pushed = groups[Sync::needsPush][0].repoID + "," + groups[Sync::needsPush][1].repoID;
        // Fixed section order: needsPush, needsPull, accountMissing, remoteInaccessible, unknown.
        // synced e is not listed.
        QCOMPARE(sectionStatuses(vm), (QStringList{"needsPush:" + pushed, "needsPull:d", "accountMissing:c",
                                                   "remoteInaccessible:a", "unknown:b"}));
        for (const auto& e : vm.sections()[0].entries)
            if (e.line.repoID == "g")
                QCOMPARE(e.suggestion->command, QStringLiteral("git push origin main"));
        QCOMPARE(vm.sections()[1].entries[0].suggestion->title, QStringLiteral("Pull remote changes"));
        // The pull suggestion runs in the repository's local path.
        QCOMPARE(vm.sections()[1].entries[0].suggestion->cwd, QStringLiteral("/work/d"));
        // The accountMissing entry offers no command. accountMissing and remoteInaccessible share
        // one title but stay separate sections.
        QVERIFY(!vm.sections()[2].entries[0].suggestion);
        QCOMPARE(GitAlignmentViewModel::sectionTitle(Sync::accountMissing), QStringLiteral("Account Issues"));
        QCOMPARE(GitAlignmentViewModel::sectionTitle(Sync::remoteInaccessible), QStringLiteral("Account Issues"));

        // Only a repository in step lists nothing; one whose standing is unknown is listed last.
        f.store().replaceSyncStates({state("e", Sync::synced)});
        QVERIFY(load(vm, f.env()));
        QVERIFY(!vm.derivedOffline());
        QVERIFY(vm.sections().empty());
        f.store().replaceSyncStates({state("e", Sync::synced), state("b", Sync::unknown)});
        QVERIFY(load(vm, f.env()));
        QCOMPARE(sectionStatuses(vm), QStringList{"unknown:b"});
        QVERIFY(vm.didLoad());
    }

    void alignmentScreenOpensAndCopiesWithArgumentVectors()
    {
        // Declared first so the fake desktop outlives the view.
        InstalledOpeningDesktop desk;
        Fixture f;
        RepoConfig tilde = repo("t");
        // The path holds a tilde and a quote. It must reach the desktop verbatim, as one
        // unexpanded string.
        tilde.localPath = QStringLiteral("~/code/it's here");
        f.setRepos({tilde, repo("gone")});
        withConnectedAccount(f);
        // t is three ahead and two behind, and both counts must show as labels. gone has no state
        // and no section.
        f.store().replaceSyncStates({state("t", Sync::needsPush, 3, 2)});
        GitAlignmentView view(f.env());
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }));
        // The command is part of the button's accessible name, so the test waits for that exact
        // button.
        QVERIFY(
            QTest::qWaitFor([&] { return pushButton(&view, "Copy command for t: git push origin main") != nullptr; }));
        pushButton(&view, "Copy command for t: git push origin main")->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("git push origin main"));
        pushButton(&view, "Open Terminal in t")->click();
        pushButton(&view, "Open t in VS Code")->click();
        QCOMPARE(desk.desktop.started, (QStringList{"terminal ~/code/it's here", "code ~/code/it's here"}));
        const QStringList texts = labelTexts(&view);
        QVERIFY(texts.contains("3") && texts.contains("2"));
        // Real sync states exist, so the local-derived notice must not show.
        QVERIFY(!texts.contains("local-derived · connect GitHub for the real state"));

        // With both programs missing, the reload must disable both open buttons, with tooltips
        // naming what is missing. Copying stays enabled.
        desk.desktop.hasCode = false;
        desk.desktop.hasTerminal = false;
        view.reload();
        QVERIFY(QTest::qWaitFor([&] {
            return pushButton(&view, "Open t in VS Code") && !pushButton(&view, "Open t in VS Code")->isEnabled();
        }));
        QVERIFY(pushButton(&view, "Open t in VS Code")->toolTip().contains("code"));
        QVERIFY(!pushButton(&view, "Open Terminal in t")->isEnabled());
        QVERIFY(pushButton(&view, "Open Terminal in t")->toolTip().contains("TERMINAL"));
        QVERIFY(pushButton(&view, "Copy command for t: git push origin main")->isEnabled());

        f.store().replaceSyncStates({state("t", Sync::synced)});
        view.reload();
        // The expected text goes through Glyphs::withFallbacks, as it does on screen.
        QVERIFY(QTest::qWaitFor(
            [&] { return labelTexts(&view).contains(Glyphs::withFallbacks(QStringLiteral("Everything aligned ✨"))); }));
    }

    void accountRowsCountRepositoriesAndMappedOnes()
    {
        const GitHubAccount bob = account("b", "Bob");
        const GitHubAccount alice = account("a", "alice");
        const RemoteRepository r1 = remote("a", "one");
        const RemoteRepository r2 = remote("a", "two");
        const RemoteRepository r3 = remote("a", "three");
        RepositoryMapping foreign = mapping("x", r1.id, Kind::mapped);
        foreign.accountID = QStringLiteral("b");
        // The remote of account nobody adds no row because that account has no record. Account a
        // gets one, two and three.
        const auto rows = AccountsViewModel::buildRows({bob, alice}, {r1, r2, r3, remote("nobody", "lost")},
                                                       {foreign, mapping("y", r1.id, Kind::mapped),
                                                        mapping("z", r2.id, Kind::accountMismatch),
                                                        mapping("w", std::nullopt, Kind::mapped)});
        // Account b owns no remote, so its repository count is 0 even though a mapping carries its
        // id.
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].account.displayName, QStringLiteral("Bob"));
        QCOMPARE(rows[0].reposCount, 0);
        QCOMPARE(rows[1].reposCount, 3);
        // Of the four mappings, only y is counted for a. z is a mismatch, w names no remote
        // repository, and foreign carries account id b.
        QCOMPARE(rows[1].mappedCount, 1);
    }

    void accountActionsKeepStoreAndConfigurationInStep()
    {
        TARNWICK_NEEDS_SECRET_SERVICE();
        const GitFixture isolated; // git and the login shell look for tokens under a home of the test's own
        EnvSyncHarness::World w;
        // The harness server answers as user octo.
        EnvSyncHarness::serveOcto(w.server);
        w.h.make();
        // The store is loaded before the model reads it; the model starts with no rows.
        w.env().store().load();
        AccountsViewModel vm;
        QVERIFY(run([&](std::function<void()> d) { vm.load(w.env(), std::move(d)); }));
        QVERIFY(vm.didLoad());
        QVERIFY(vm.rows().empty());

        // addAccount must turn busy on and then off, which makes two signals.
        QSignalSpy busy(&vm, &AccountsViewModel::isBusyChanged);
        QVERIFY(run([&](std::function<void()> d) {
            vm.addAccount(QStringLiteral("Work"), QStringLiteral("ghp_screenTestToken"), w.env(),
                          [d = std::move(d)](const std::optional<QString>& failure) {
                              QVERIFY(!failure);
                              d();
                          });
        }));
        QCOMPARE(busy.size(), 2);
        QVERIFY(!vm.isBusy());
        QCOMPARE(vm.rows().size(), std::size_t(1));
        const GitHubAccount added = vm.rows()[0].account;
        QCOMPARE(added.status, GitHubAccountStatus::connected);
        QCOMPARE(added.username, QStringLiteral("octo"));
        QCOMPARE(added.authType, GitHubAuthType::pat);
        QCOMPARE(w.env().config().accounts.size(), std::size_t(1));
        // The new account reaches the live config and the saved config under the same id.
        QCOMPARE(w.savedConfig().accounts.at(0).id, added.id);

        // The sync fetches the two repositories the server offers. None is mapped, and lastSyncAt
        // gets set.
        QVERIFY(run([&](std::function<void()> d) { vm.syncNow(w.env(), std::move(d)); }));
        QCOMPARE(vm.rows()[0].reposCount, 2);
        QCOMPARE(vm.rows()[0].mappedCount, 0);
        QVERIFY(vm.rows()[0].account.lastSyncAt);

        // The import adds a second account with ghCLI auth, named after the user octo.
        QVERIFY(run([&](std::function<void()> d) { vm.importFromGh(w.env(), std::move(d)); }));
        QCOMPARE(vm.rows().size(), std::size_t(2));
        QCOMPARE(w.env().config().accounts.size(), std::size_t(2));
        bool sawGh = false;
        for (const auto& row : vm.rows())
            if (row.account.authType == GitHubAuthType::ghCLI) {
                sawGh = true;
                QCOMPARE(row.account.displayName, QStringLiteral("octo"));
                QCOMPARE(row.account.status, GitHubAccountStatus::connected);
            }
        QVERIFY(sawGh);

        // Once /user answers 401, revalidating the added account marks it tokenInvalid.
        w.server.on("GET", "/user", EnvSyncHarness::Reply(401, "{\"message\":\"Bad credentials\"}"));
        QVERIFY(run([&](std::function<void()> d) { vm.revalidate(added.id, w.env(), std::move(d)); }));
        for (const auto& row : vm.rows())
            if (row.account.id == added.id)
                QCOMPARE(row.account.status, GitHubAccountStatus::tokenInvalid);

        // Removal must clear the row, the config entry, the keychain entry and the stored account.
        QVERIFY(run([&](std::function<void()> d) { vm.remove(added.id, w.env(), std::move(d)); }));
        QCOMPARE(vm.rows().size(), std::size_t(1));
        QCOMPARE(w.env().config().accounts.size(), std::size_t(1));
        QVERIFY(!w.env().keychain().string(added.keychainRef));
        for (const GitHubAccount& a : w.storedAccounts())
            QVERIFY(a.id != added.id);

        // Removing an id that is gone changes nothing and still ends the action.
        QVERIFY(run([&](std::function<void()> d) { vm.remove(added.id, w.env(), std::move(d)); }));
        QCOMPARE(vm.rows().size(), std::size_t(1));
        QVERIFY(!vm.isBusy());
    }

    void addSheetValidatesTrimsAndForgetsTheToken()
    {
        QStringList added;
        bool imported = false;
        AddAccountSheet::Finished finish;
        AddAccountSheet sheet(
            [&](const QString& name, const QString& pat, AddAccountSheet::Finished finished) {
                added << name + "|" + pat;
                finish = std::move(finished);
            },
            [&] { imported = true; });
        sheet.show();
        // Add stays disabled until both fields are non-empty after trimming. A name of spaces or a
        // token of whitespace keeps it off.
        QVERIFY(!sheet.addButton()->isEnabled());
        QTest::keyClicks(sheet.displayNameField(), QStringLiteral("   "));
        QTest::keyClicks(sheet.tokenField(), QStringLiteral("ghp_x"));
        QVERIFY(!sheet.addButton()->isEnabled());
        sheet.displayNameField()->setText(QStringLiteral("  Work\t"));
        sheet.tokenField()->setText(QStringLiteral(" \t "));
        QVERIFY(!sheet.addButton()->isEnabled());
        sheet.tokenField()->setText(QStringLiteral(" ghp_secret "));
        QVERIFY(sheet.addButton()->isEnabled());
        QCOMPARE(sheet.tokenField()->echoMode(), QLineEdit::Password);
        QCOMPARE(sheet.tokenField()->contextMenuPolicy(), Qt::NoContextMenu);

        // The callback receives trimmed values. The finish callback is kept so the test decides
        // when the submission ends.
        sheet.addButton()->click();
        QCOMPARE(added, (QStringList{"Work|ghp_secret"}));
        // While submitting, Add is disabled, the token field is emptied and the sheet stays open.
        QVERIFY(sheet.submitting());
        QVERIFY(!sheet.addButton()->isEnabled());
        QVERIFY(sheet.tokenField()->text().isEmpty());
        QVERIFY(sheet.isVisible());
        // A token the keyring refused: the sheet stays, says why, and can be sent again.
        finish(QStringLiteral("The token could not be saved"));
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.submitting());
        QVERIFY(sheet.failureNote()->isVisible());
        QCOMPARE(sheet.failureNote()->text(), QStringLiteral("The token could not be saved"));
        QVERIFY(sheet.importButton()->isVisible());
        // Sending again hides the earlier failure note.
        sheet.tokenField()->setText(QStringLiteral("ghp_again"));
        sheet.addButton()->click();
        QCOMPARE(added, (QStringList{"Work|ghp_secret", "Work|ghp_again"}));
        QVERIFY(!sheet.failureNote()->isVisible());
        // An empty message means success: the sheet closes as accepted, and the import callback
        // was never used.
        finish(QString());
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QVERIFY(!imported);
    }

    void addSheetCancelAndNoSecretService()
    {
        bool called = false;
        // This first sheet has an empty import callback. Cancelling must close it, skip the add
        // callback and empty the token field.
        AddAccountSheet sheet([&](const QString&, const QString&, AddAccountSheet::Finished) { called = true; }, {});
        sheet.show();
        sheet.displayNameField()->setText(QStringLiteral("Work"));
        sheet.tokenField()->setText(QStringLiteral("ghp_secret"));
        sheet.cancelButton()->click();
        QVERIFY(!sheet.isVisible());
        QVERIFY(!called);
        QVERIFY(sheet.tokenField()->text().isEmpty());

        bool imported = false;
        AddAccountSheet offline([&](const QString&, const QString&, AddAccountSheet::Finished) { called = true; },
                                [&] { imported = true; });
        offline.show();
        // Without a secret service, a note explains why. The token field and Add are disabled even
        // once a name is typed, but import still works and closes the sheet.
        offline.setSecretServiceAvailable(false);
        QVERIFY(offline.unavailableNote()->isVisible());
        QVERIFY(offline.unavailableNote()->text().startsWith("Tokens cannot be saved"));
        QVERIFY(!offline.tokenField()->isEnabled());
        offline.displayNameField()->setText(QStringLiteral("Work"));
        QVERIFY(!offline.addButton()->isEnabled());
        offline.importButton()->click();
        QVERIFY(imported);
        QVERIFY(!offline.isVisible());
        QVERIFY(!called);
    }

    // With no gh login an import adds nothing and says why; a sync with no account says there was
    // nothing to sync instead of reporting success.
    void accountsScreenSaysWhyNothingWasImportedOrSynced()
    {
        const GitFixture isolated; // no gh login and no git credentials under the test's own home
        // Both token variables are unset for the test, so the import cannot pick up a token from
        // the environment.
        const EnvGuard token("GITHUB_TOKEN", std::nullopt);
        const EnvGuard ghToken("GH_TOKEN", std::nullopt);
        Fixture f;
        AccountsView view(f.env());
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }));
        QVERIFY(!view.messageLabel()->isVisible());

        view.importButton()->click();
        // Waits up to two minutes for the import to end with a message and busy cleared. The
        // message must mention gh.
        QVERIFY(QTest::qWaitFor([&] { return view.model().message().has_value() && !view.model().isBusy(); }, 120000));
        QVERIFY2(view.model().message()->contains(QStringLiteral("gh")), qPrintable(*view.model().message()));
        QVERIFY(!view.messageLabel()->isHidden());
        // The label shows exactly the model's message.
        QCOMPARE(view.messageLabel()->text(), *view.model().message());
        // Nothing was added to the rows, the config or the store.
        QVERIFY(view.model().rows().empty());
        QVERIFY(f.env().config().accounts.empty());
        QVERIFY(f.store().accounts().empty());

        // A sync with no accounts must also end with a message saying no account is set up.
        view.syncButton()->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !view.model().isBusy() && view.model().message() &&
                       view.model().message()->contains(QStringLiteral("no GitHub account is set up"));
            },
            120000));
        QVERIFY(!view.messageLabel()->isHidden());
    }

    void accountsScreenCardsSheetAndRemovalDialog()
    {
        Fixture f;
        GitHubAccount pat = account("p", "Work");
        pat.scopesNote = QString();
        GitHubAccount gh = account("g", "Home");
        gh.authType = GitHubAuthType::ghCLI;
        gh.username = QStringLiteral("octo");
        gh.status = GitHubAccountStatus::tokenInvalid;
        gh.scopesNote = QStringLiteral("missing repo scope");
        {
            AccountsView empty(f.env());
            QVERIFY(QTest::qWaitFor([&] { return empty.model().didLoad(); }));
            QVERIFY(labelTexts(&empty).contains("No GitHub account connected."));
            // With no accounts, both ways to add one stay enabled.
            QVERIFY(pushButton(&empty, "Add account")->isEnabled());
            QVERIFY(pushButton(&empty, "Import from gh")->isEnabled());
        }
        f.store().upsertAccount(pat);
        f.store().upsertAccount(gh);
        AccountsView view(f.env());
        QVERIFY(QTest::qWaitFor([&] { return view.model().rows().size() == 2; }));
        QList<GlassCard*> cards = view.body()->findChildren<GlassCard*>();
        QCOMPARE(cards.size(), 2);
        // cards[0] is the gh account Home and cards[1] is the PAT account Work.
        const QStringList home = labelTexts(cards[0]);
        QVERIFY(home.contains("@octo") && home.contains("gh CLI") && home.contains("missing repo scope"));
        QVERIFY(home.contains("Token Invalid"));
        const QStringList work = labelTexts(cards[1]);
        // Work has no username, so it shows a dash; its empty scopes note shows nothing.
        QVERIFY(work.contains("—") && work.contains("PAT") && !work.contains("missing repo scope"));
        QVERIFY(work.contains("Unchecked"));
        QCOMPARE(AccountsView::statusLook(GitHubAccountStatus::tokenInvalid).text, QStringLiteral("Token Invalid"));
        QCOMPARE(AccountsView::statusLook(GitHubAccountStatus::unchecked).text, QStringLiteral("Unchecked"));

        // Remove only records the pending id and opens a confirmation dialog.
        pushButton(&view, "Remove Work")->click();
        QCOMPARE(view.accountToRemove(), std::optional<QString>("p"));
        QMessageBox* dialog = view.removalDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->text(), QStringLiteral("Remove this account?"));
        QVERIFY(dialog->informativeText().contains("This can't be undone."));
        // Cancel clears the pending id. After queued events run, both rows are still there.
        pushButton(dialog, "Cancel")->click();
        QVERIFY(!view.accountToRemove());
        QCoreApplication::processEvents();
        QCOMPARE(view.model().rows().size(), std::size_t(2));

        pushButton(&view, "Remove Work")->click();
        // Confirming clears the pending id at once; the removal itself finishes later, so the test
        // waits for it.
        pushButton(view.removalDialog(), "Remove Account")->click();
        QVERIFY(!view.accountToRemove());
        QVERIFY(QTest::qWaitFor([&] { return view.model().rows().size() == 1 && !view.model().isBusy(); }));
        QCOMPARE(view.model().rows()[0].account.id, QStringLiteral("g"));
        // The config may hold no accounts at all. If it holds one, it is not p.
        QVERIFY(f.env().config().accounts.empty() || f.env().config().accounts[0].id != "p");

        view.addButton()->click();
        QVERIFY(view.addSheet());
        QVERIFY(view.addSheet()->isVisible());
        // After cancelling, the view drops its sheet, so addSheet() ends up null.
        view.addSheet()->cancelButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !view.addSheet(); }));
    }
};

// Registers the class with the test registry.
TARNWICK_TEST(GitHubScreensTest)
#include "GitHubScreensTest.moc"
