/*
 * Builds one tree of real git repositories in distinct states, registers them with an application
 * environment, scans them, and checks that every figure the screens, exports and reports show
 * equals what git itself answers. `World` owns the fixtures, the repository handles and the id of
 * each, and offers two sets of queries: git commands run directly, and the store, summaries and
 * views the app reads. `initTestCase` builds a single `World` into the file-scope pointer, and
 * every test slot reads it, so all slots rely on that build and on nothing changing between them
 * beyond what a slot itself writes. `figureAgreesWithGit` is data-driven: each row names a figure
 * and, where needed, a repository, and the slot fills one string from the app and one from git,
 * then compares them.
 */
#include "Env/EnvQueries.h"
#include "GitFixture.h"
#include "RepoScreensFixture.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Report/MarkdownReport.h"
#include "Report/ReportExport.h"
#include "Report/V2Report.h"
#include "TestRegistry.h"
#include "UI/Branches/BranchesView.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RepoRow.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/Today/TodayScreen.h"
#include "Util/DateHelpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace RepoScreensFixture;

namespace CountsAreGits {
namespace {

// Names of every repository in the tree. This order fixes the order of configuration and is the
// set that `all` and `writtenOnByAll` range over, so each name needs a repository inserted by
// `build`.
const QStringList kRepos{QStringLiteral("clean"),    QStringLiteral("ahead"),    QStringLiteral("behind"),
                         QStringLiteral("diverged"), QStringLiteral("local"),    QStringLiteral("picked"),
                         QStringLiteral("tagged"),   QStringLiteral("rebasing"), QStringLiteral("merging"),
                         QStringLiteral("gone"),     QStringLiteral("moved")};

// One tree of real repositories, each in a state a user meets: in step, ahead, behind and both of
// its local bare remote; without a remote; a commit written a week ago and cherry-picked today; a
// tag checked out; stopped in a rebase and in a merge; a folder deleted and one renamed (the
// watcher still reporting work in it) after the first scan. Scanned three times by the
// environment, as the scan loop would.
struct World {
    // Declared before `fx`, so it is constructed first and destroyed last; it makes every clone,
    // remote and helper repository below.
    GitFixture git;
    // Starts its clock at the real current time; `fx.now` is the moment every environment query
    // below is asked about, and `build` moves it forward.
    ClockedFixture fx{QDateTime::currentDateTime()};
    // Keyed by the `kRepos` names; each value is the working repository the app tracks.
    QHash<QString, GitRepo> repos;
    // Maps a `kRepos` name to the configuration id the store, screens and reports use for it.
    QHash<QString, QString> idOf;
    QDateTime dayStart;
    QDateTime weekAgo;
    bool watcherSawTheMove = false;

    // Makes a clone under "work/" through `trackedClone`, records it under `name` and returns it.
    GitRepo tracked(const QString& name)
    {
        const GitFixture::Tracked t = git.trackedClone(QStringLiteral("work/") + name);
        repos.insert(name, t.clone);
        return t.clone;
    }
    // A commit on the origin that `repo` fetches but has not merged.
    void advanceOrigin(const GitRepo& repo, const QString& name)
    {
        // The helper clones the working clone, not its bare remote, so its own origin is the
        // working clone.
        const GitRepo helper = git.clone(GitRepo(repo.path()), QStringLiteral("helpers/") + name);
        helper.git({QStringLiteral("pull"), QStringLiteral("-q")});
        // The working clone's origin URL, so the helper can push straight to the bare remote
        // rather than back into the working clone.
        const QString origin =
            repo.git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed();
        helper.commitFile(QStringLiteral("upstream.txt"), "upstream\n", QStringLiteral("Upstream work"));
        helper.git({QStringLiteral("push"), QStringLiteral("-q"), origin, QStringLiteral("HEAD:main")});
        // Fetching moves only the remote-tracking branch, so after this `repo` is one commit
        // behind its upstream with HEAD unchanged.
        repo.git({QStringLiteral("fetch"), QStringLiteral("-q")});
    }
    // Writes different contents to a.txt on a new `feature` branch and on `main` from the same
    // base, so joining the two in either direction stops on a conflict. Both commits carry the
    // date `at`.
    void conflictOnFeature(const GitRepo& repo, const QDateTime& at)
    {
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
        repo.commitFile(QStringLiteral("a.txt"), "feature\n", QStringLiteral("Feature"), at);
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        repo.commitFile(QStringLiteral("a.txt"), "main\n", QStringLiteral("Main"), at);
    }

    // Returns false as soon as any step fails; the watcher's result is kept in `watcherSawTheMove`
    // instead, so `initTestCase` can report the two failures apart.
    bool build()
    {
        const QDateTime now = fx.now;
        dayStart = Aggregator::startOfDay(now);
        weekAgo = now.addDays(-7);
        // Five minutes ago, unless that falls before midnight; then one second into the day. At
        // 00:02, for example, now minus 300 s is 23:57 of the day before, so `dayStart` plus one
        // second is used and both commits still count as today.
        const QDateTime today = std::max(dayStart.addSecs(1), now.addSecs(-300));

        tracked(QStringLiteral("clean"));
        // Two commits dated today that are not pushed leave this clone two ahead of its upstream.
        const GitRepo ahead = tracked(QStringLiteral("ahead"));
        ahead.commitFile(QStringLiteral("one.txt"), "1\n", QStringLiteral("One"), today);
        ahead.commitFile(QStringLiteral("two.txt"), "2\n", QStringLiteral("Two"), today);
        advanceOrigin(tracked(QStringLiteral("behind")), QStringLiteral("behind"));
        // One upstream commit fetched and one local commit dated today: one behind and one ahead.
        const GitRepo diverged = tracked(QStringLiteral("diverged"));
        advanceOrigin(diverged, QStringLiteral("diverged"));
        diverged.commitFile(QStringLiteral("mine.txt"), "mine\n", QStringLiteral("Mine"), today);
        // Made with `init`, not cloned, so it has no remote at all.
        const GitRepo local = git.init(QStringLiteral("work/local"));
        local.commitFile(QStringLiteral("notes.txt"), "notes\n", QStringLiteral("Notes"));
        repos.insert(QStringLiteral("local"), local);
        // Written a week ago on a side branch, cherry-picked onto main today.
        const GitRepo picked = tracked(QStringLiteral("picked"));
        picked.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
        picked.commitFile(QStringLiteral("fix.txt"), "fix\n", QStringLiteral("Fix"), weekAgo);
        picked.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        // A cherry-pick keeps the author date of the picked commit, so main gains a commit made
        // today whose author date is a week ago.
        picked.git({QStringLiteral("cherry-pick"), QStringLiteral("side")}, today);
        const GitRepo tagged = tracked(QStringLiteral("tagged"));
        tagged.git({QStringLiteral("tag"), QStringLiteral("v1.0")});
        // Checking out a tag leaves HEAD detached.
        tagged.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("v1.0")});
        const GitRepo rebasing = tracked(QStringLiteral("rebasing"));
        conflictOnFeature(rebasing, weekAgo);
        rebasing.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
        // The rebase must stop on the conflict; a zero exit would mean the repository never
        // reached the stopped state.
        if (rebasing.tryGit({QStringLiteral("rebase"), QStringLiteral("main")}) == 0)
            return false;
        const GitRepo merging = tracked(QStringLiteral("merging"));
        conflictOnFeature(merging, weekAgo);
        // The merge is made from `main`, so the repository stays on `main` with unmerged paths; a
        // zero exit likewise fails the build.
        if (merging.tryGit({QStringLiteral("merge"), QStringLiteral("feature")}) == 0)
            return false;
        // Both start as plain clones; they are removed and renamed only after the first scan has
        // recorded them.
        tracked(QStringLiteral("gone"));
        tracked(QStringLiteral("moved"));

        std::vector<RepoConfig> configs;
        // Configures the repositories in `kRepos` order and keeps each generated id under its
        // name.
        for (const QString& name : kRepos) {
            configs.push_back(EnvHarness::configured(repos.value(name).path()));
            idOf.insert(name, configs.back().id);
        }
        fx.configure(configs);
        // The first scan, while every folder still exists.
        if (!EnvHarness::scan(fx.env()))
            return false;

        // The folders go; work goes on in the renamed one, which the watcher still follows.
        fx.env().startWatcher();
        QSignalSpy activity(&fx.env(), &AppEnvironment::fileActivityChanged);
        if (!QDir(repos.value(QStringLiteral("gone")).path()).removeRecursively())
            return false;
        // Renames rather than deletes, so the app's recorded path no longer exists while the
        // folder's contents live on elsewhere.
        const QString movedTo = repos.value(QStringLiteral("moved")).path() + QStringLiteral("-renamed");
        if (!QDir().rename(repos.value(QStringLiteral("moved")).path(), movedTo))
            return false;
        // A new file in the renamed folder is the work the watcher is expected to report.
        QFile draft(movedTo + QStringLiteral("/draft.txt"));
        if (!draft.open(QIODevice::WriteOnly) || draft.write("draft\n") < 0)
            return false;
        draft.close();
        // Waits up to 10 s for the watcher to report activity under the moved repository's id.
        watcherSawTheMove = QTest::qWaitFor(
            [&] { return fx.env().fileActivity().contains(idOf.value(QStringLiteral("moved"))); }, 10000);

        // Moves the clock past the real time of the watcher's activity, so the second scan comes
        // after it.
        fx.now = QDateTime::currentDateTime().addSecs(1);
        if (!EnvHarness::scan(fx.env()))
            return false;
        // Less than a minute later, so the clocks agree that the scans were watched throughout.
        fx.now = fx.now.addSecs(50);
        return EnvHarness::scan(fx.env());
    }

    // False for "gone" and "moved" once `build` has run, since only their recorded paths are
    // checked.
    bool present(const QString& name) const { return QFileInfo::exists(repos.value(name).path()); }

    // --- What git says ---

    qint64 count(const QString& name, const QString& range) const
    {
        if (!present(name))
            return 0;
        QString out;
        QString errors; // none upstream, or no branch: nothing ahead or behind
        // Counts the commits in `range`; a failing command, as when HEAD is detached or there is
        // no upstream, counts as zero.
        if (repos.value(name).tryGit({QStringLiteral("rev-list"), QStringLiteral("--count"), range}, &out,
                                     GitRepo::defaultDate(), &errors) != 0)
            return 0;
        return out.trimmed().toLongLong();
    }
    // Commits on HEAD not on the upstream: two for "ahead", one for "diverged".
    qint64 ahead(const QString& name) const { return count(name, QStringLiteral("@{u}..HEAD")); }
    // Commits on the upstream not on HEAD: one each for "behind" and "diverged".
    qint64 behind(const QString& name) const { return count(name, QStringLiteral("HEAD..@{u}")); }
    bool hasRemote(const QString& name) const
    {
        // `git remote` prints one name per remote, so empty output means no remote, as for
        // "local".
        return !repos.value(name).git({QStringLiteral("remote")}).trimmed().isEmpty();
    }
    bool onBranch(const QString& name) const
    {
        QString errors;
        // Exits non-zero when HEAD is detached, as for the checked-out tag and the stopped rebase.
        return repos.value(name).tryGit({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")},
                                        nullptr, GitRepo::defaultDate(), &errors) == 0;
    }
    bool hasUpstream(const QString& name) const
    {
        QString errors;
        // Succeeds only when the current branch has an upstream to resolve.
        return repos.value(name).tryGit({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                         QStringLiteral("@{u}")},
                                        nullptr, GitRepo::defaultDate(), &errors) == 0;
    }
    // In step with its upstream, on a branch, with nothing to commit, and there to read.
    bool synced(const QString& name) const
    {
        // Checks presence first, so the remaining git commands never run in a folder that is gone.
        if (!present(name) || !hasRemote(name) || !onBranch(name) || !hasUpstream(name))
            return false;
        const QString status = repos.value(name).git({QStringLiteral("status"), QStringLiteral("--porcelain")});
        // Porcelain status prints a line for every modified, staged, untracked or unmerged path,
        // so empty output means nothing to commit.
        return ahead(name) == 0 && behind(name) == 0 && status.trimmed().isEmpty();
    }
    // The commits on HEAD whose own date (the author's) falls on the day of `day`.
    qint64 writtenOn(const QString& name, const QDateTime& day) const
    {
        if (!present(name))
            return 0;
        // One strict ISO author date per commit reachable from HEAD; commits only on other
        // branches are not counted.
        const QString dates = repos.value(name).git({QStringLiteral("log"), QStringLiteral("--format=%aI")});
        qint64 n = 0;
        for (const QString& line : dates.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            n += DateHelpers::dateKey(QDateTime::fromString(line, Qt::ISODate)) == DateHelpers::dateKey(day) ? 1 : 0;
        return n;
    }
    qint64 writtenOnByAll(const QDateTime& day) const
    {
        qint64 n = 0;
        for (const QString& name : kRepos)
            n += writtenOn(name, day);
        return n;
    }
    // Counts the `kRepos` names for which `test` holds.
    qint64 all(const std::function<bool(const QString&)>& test) const
    {
        return std::count_if(kRepos.begin(), kRepos.end(), test);
    }

    // --- What the screens and reports read ---

    const Store& store() { return fx.store(); }
    const AppConfig& config() { return fx.env().config(); }
    // Asks the environment's query for today's summary as of `fx.now`, not the real clock.
    TodaySummary today() { return EnvQueries::todaySummary(store(), config(), fx.now); }
    std::optional<RepoTodayLine> line(const QString& name)
    {
        // Finds the repository's line by id; a repository left out of the summary gives nullopt.
        for (const RepoTodayLine& l : today().lines)
            if (l.repoID == idOf.value(name))
                return l;
        return std::nullopt;
    }
    std::optional<ActivityRow> ranked(const QString& name)
    {
        // Same search over the activity ranking, also as of `fx.now`.
        for (const ActivityRow& row : EnvQueries::activityRanking(store(), config(), fx.now))
            if (row.repoID == idOf.value(name))
                return row;
        return std::nullopt;
    }
    // Dereferences the latest snapshot, so the repository must have been stored by a scan.
    RepoSnapshot snapshot(const QString& name) { return *store().latestSnapshot(idOf.value(name)); }
    qint64 heatCommits(const QDateTime& day)
    {
        // Days from `day` back to now; asking the heat map for one more day than that includes
        // `day` itself. For a week ago this is 7, so 8 days are requested.
        const qint64 back = day.date().daysTo(fx.now.date());
        const std::vector<DayBreakdown> heat = EnvQueries::heatmap(store(), config(), back + 1, fx.now);
        for (const DayBreakdown& d : heat)
            if (d.dateKey == DateHelpers::dateKey(day))
                return d.commitCount;
        // A day missing from the heat map gives -1, which no git count equals, so the comparison
        // fails instead of passing as zero.
        return -1;
    }
};

// Shared by every test slot; created in `initTestCase` and destroyed in `cleanupTestCase`.
std::unique_ptr<World> world;

// Booleans are compared as words, so a failing comparison reads "yes" against "no".
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The number written after `label` in a Markdown line ("Local only: **1**").
qint64 markdownFigure(const QString& markdown, const QString& label)
{
    // Escapes the label and captures the digits between the double asterisks after it; for "Local
    // only: **1**" this gives 1. Only the first match counts, and no match gives -1.
    const QRegularExpression figure(QRegularExpression::escape(label) + QStringLiteral(": \\*\\*(\\d+)\\*\\*"));
    const QRegularExpressionMatch m = figure.match(markdown);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Counts lines that begin with `start`; in the reports each pending push, pull or project heading
// is one such line.
qint64 linesStarting(const QString& text, const QString& start)
{
    qint64 n = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

// Looks through every section for the entry with `repoID` and, when asked, reports the section's
// status. The pointer refers into the model, so it is valid only while that model is alive and
// unchanged; nullptr means the repository is not listed.
const GitAlignmentViewModel::Entry* alignmentEntry(const GitAlignmentViewModel& m, const QString& repoID,
                                                   SyncStateStatus* status = nullptr)
{
    for (const GitAlignmentViewModel::Section& s : m.sections())
        for (const GitAlignmentViewModel::Entry& e : s.entries)
            if (e.line.repoID == repoID) {
                if (status)
                    *status = s.status;
                return &e;
            }
    return nullptr;
}

} // namespace
} // namespace CountsAreGits

using namespace CountsAreGits;

// Every figure a screen or a report shows of a repository is the one git gives for it, and two
// screens never count one thing differently: over one tree of real repositories.
class CountsAreGitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        world = std::make_unique<World>();
        // A failed build stops the whole run here, since every slot reads this world.
        QVERIFY2(world->build(), "the repositories could not be made and scanned");
        QVERIFY2(world->watcherSawTheMove, "the watcher reported no work in the renamed folder");
    }
    // Destroys the world and with it the fixtures and their repositories.
    void cleanupTestCase() { world.reset(); }

    // Each row: a figure as one screen or report shows it, and the same figure read from git.
    void figureAgreesWithGit_data()
    {
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("repo");
        // A folder that is gone is no work and not in step with anything.
        for (const char* repo : {"gone", "moved", "ahead", "clean"}) {
            for (const char* figure : {"session seconds", "Activity: worked today", "Today: worked line",
                                       "Week: active", "Git Alignment: synced"})
                QTest::addRow("%s, %s", figure, repo) << QString::fromLatin1(figure) << QString::fromLatin1(repo);
        }
        // Whole-tree figures leave the repository column empty, so their id lookup gives an empty
        // string.
        QTest::newRow("Git Alignment: Synced counter") << "Git Alignment: synced count"
                                                       << "";
        // A commit belongs to the day it records as written, on every screen.
        for (const char* repo : {"picked", "ahead", "diverged"})
            for (const char* figure : {"scan: commits today", "Today: commits", "Activity: commits today"})
                QTest::addRow("%s, %s", figure, repo) << QString::fromLatin1(figure) << QString::fromLatin1(repo);
        // Both heat-map rows count every repository, so no repository is named.
        QTest::newRow("heat map: today") << "heat map: today"
                                         << "";
        QTest::newRow("heat map: a week ago") << "heat map: a week ago"
                                              << "";
        QTest::newRow("Today: commits total") << "Today: commits total"
                                              << "";
        // A tile's number is what pressing it lists.
        for (const char* figure : {"tile: Needs Push", "tile: Behind", "list: Needs Push", "list: Behind",
                                   "sheet: Needs Push", "sheet: Behind"})
            QTest::newRow(figure) << QString::fromLatin1(figure) << "";
        // The version 2 report names what Git Alignment shows.
        for (const char* figure : {"V2: projects", "V2: Local only", "V2: pending pushes", "V2: pending pulls"})
            QTest::newRow(figure) << QString::fromLatin1(figure) << "";
        // A repository on no branch, or stopped in the middle of something, is named so and is
        // offered no push.
        for (const char* repo : {"tagged", "rebasing", "merging", "ahead"})
            for (const char* figure : {"Git Alignment: branch", "Git Alignment: push offered"})
                QTest::addRow("%s, %s", figure, repo) << QString::fromLatin1(figure) << QString::fromLatin1(repo);
        // The CSV's branch column holds the branch alone.
        for (const char* repo : {"rebasing", "merging"})
            QTest::addRow("CSV branch, %s", repo) << "CSV: branch" << QString::fromLatin1(repo);
    }
    // Every branch sets `onScreen` from the app and `inGit` from git as strings, so the single
    // compare at the end shows both values when they differ.
    void figureAgreesWithGit()
    {
        QFETCH(QString, figure);
        QFETCH(QString, repo);
        World& w = *world;
        const QString id = w.idOf.value(repo);
        QString onScreen;
        QString inGit;
        // Worked today, as git has it: at least one commit on HEAD whose author date falls on the
        // day of `fx.now`.
        const bool workedPerGit = w.writtenOn(repo, w.fx.now) > 0;

        if (figure == QLatin1String("session seconds")) {
            qint64 seconds = 0;
            // Adds up the estimated seconds of every session the store returns for this id.
            for (const WorkSession& s : w.store().sessions(id, std::nullopt))
                seconds += s.estimatedSeconds;
            onScreen = QString::number(seconds);
            inGit = QStringLiteral("0"); // no git command ran in it since the first scan
        } else if (figure == QLatin1String("Activity: worked today")) {
            // A repository missing from the ranking counts as not worked.
            onScreen = yesNo(w.ranked(repo) && w.ranked(repo)->workedToday);
            inGit = yesNo(workedPerGit);
        } else if (figure == QLatin1String("Today: worked line")) {
            onScreen = yesNo(w.line(repo) && w.line(repo)->workedInWindow);
            inGit = yesNo(workedPerGit);
        } else if (figure == QLatin1String("Week: active")) {
            const WeeklySummary week = EnvQueries::weeklySummary(w.store(), w.config(), w.fx.now);
            // Active in the week when any per-repository line carries the repository's name.
            onScreen = yesNo(std::any_of(week.perRepo.begin(), week.perRepo.end(),
                                         [&](const WeekRepoLine& l) { return l.name == repo; }));
            inGit = yesNo(workedPerGit);
        } else if (figure == QLatin1String("Git Alignment: synced")) {
            RepoConfig config;
            // Takes the configuration whose id matches; with none, a default-constructed
            // configuration is used.
            for (const RepoConfig& c : w.config().repositories)
                if (c.id == id)
                    config = c;
            onScreen = yesNo(Aggregator::localAlignment(w.snapshot(repo), config) == SyncStateStatus::synced);
            inGit = yesNo(w.synced(repo));
        } else if (figure == QLatin1String("Git Alignment: synced count")) {
            GitAlignmentView view(w.fx.env());
            view.resize(1000, 1200);
            view.show();
            // The view loads on its own, so this waits up to 10 s for it before reading the
            // overview's synced figure.
            QVERIFY2(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000), "Git Alignment never loaded");
            onScreen = QString::number(view.model().overview()->synced);
            inGit = QString::number(w.all([&](const QString& r) { return w.synced(r); }));
        } else if (figure == QLatin1String("scan: commits today")) {
            onScreen = QString::number(w.snapshot(repo).commitsToday);
            inGit = QString::number(w.writtenOn(repo, w.fx.now));
        } else if (figure == QLatin1String("Today: commits")) {
            // A repository without a line in today's summary counts as zero commits.
            onScreen = QString::number(w.line(repo) ? w.line(repo)->commitsToday : 0);
            inGit = QString::number(w.writtenOn(repo, w.fx.now));
        } else if (figure == QLatin1String("Activity: commits today")) {
            onScreen = QString::number(w.ranked(repo)->commitsToday);
            inGit = QString::number(w.writtenOn(repo, w.fx.now));
        } else if (figure == QLatin1String("heat map: today")) {
            onScreen = QString::number(w.heatCommits(w.fx.now));
            inGit = QString::number(w.writtenOnByAll(w.fx.now));
        } else if (figure == QLatin1String("heat map: a week ago")) {
            // For a week ago only the commit picked onto main today is counted on the git side.
            onScreen = QString::number(w.heatCommits(w.weekAgo));
            // Of the commits written that day, the scans saw the one committed today.
            inGit = QString::number(w.writtenOn(QStringLiteral("picked"), w.weekAgo));
        } else if (figure == QLatin1String("Today: commits total")) {
            onScreen = QString::number(w.today().totalCommits);
            inGit = QString::number(w.writtenOnByAll(w.fx.now));
        } else if (figure.startsWith(QLatin1String("tile: ")) || figure.startsWith(QLatin1String("list: ")) ||
                   figure.startsWith(QLatin1String("sheet: "))) {
            const bool push = figure.endsWith(QLatin1String("Needs Push"));
            const StatFilter filter = push ? StatFilter::needsPush : StatFilter::behind;
            TodayScreen screen(w.fx.env());
            screen.resize(1000, 900);
            screen.show();
            // Waits until the screen holds a summary and has finished loading before reading any
            // tile.
            QVERIFY2(QTest::qWaitFor([&] { return screen.model().summary() && !screen.model().isLoading(); }, 10000),
                     "Today never loaded");
            // Read before the click; the figure is the text after the last ": " in the tile's
            // accessible name, so a name ending in ": 3" gives "3".
            const QString tile = screen.filterTile(filter)->accessibleName();
            QTest::mouseClick(screen.filterTile(filter), Qt::LeftButton);
            // Lets the click's effects reach the result area before it is read.
            QCoreApplication::processEvents();
            if (figure.startsWith(QLatin1String("tile: "))) {
                onScreen = tile.section(QStringLiteral(": "), -1);
            } else if (figure.startsWith(QLatin1String("list: "))) {
                auto* count = screen.resultArea()->findChild<QLabel*>(QStringLiteral("workedCount"));
                QVERIFY(count);
                onScreen = count->text();
                // The list's count must also equal the tile's own number, not only git's.
                QCOMPARE(onScreen, tile.section(QStringLiteral(": "), -1));
            } else {
                // Presses every Expand button in the result area, then counts the repository rows
                // in the sheet that opens.
                for (auto* b : screen.resultArea()->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Expand"))
                        b->click();
                QVERIFY2(QTest::qWaitFor([&] { return screen.filterSheet() != nullptr; }, 5000),
                         "the Expand sheet never opened");
                onScreen = QString::number(screen.filterSheet()->findChildren<RepoRow*>().size());
                screen.closeFilterSheet();
            }
            // Repositories that are gone or off a branch count zero here, since `count` returns
            // zero for them.
            inGit = QString::number(w.all([&](const QString& r) { return (push ? w.ahead(r) : w.behind(r)) > 0; }));
        } else if (figure.startsWith(QLatin1String("V2: "))) {
            const V2DailyReport report = EnvQueries::v2DailyReport(w.store(), w.config(), w.fx.now);
            const QString markdown = V2Report::daily(report);
            // A report with no tracked repositories would make every count zero; the markdown is
            // printed if so.
            QVERIFY2(!markdown.contains(QStringLiteral("_No tracked repositories._")), qPrintable(markdown));
            if (figure == QLatin1String("V2: projects")) {
                // Each project in the report has its own "### " heading.
                onScreen = QString::number(linesStarting(markdown, QStringLiteral("### ")));
                // Every tracked repository not in step with its upstream, as Git Alignment lists them.
                inGit = QString::number(w.all([&](const QString& r) { return !w.synced(r); }));
            } else if (figure == QLatin1String("V2: Local only")) {
                onScreen = QString::number(markdownFigure(markdown, QStringLiteral("Local only")));
                // Presence is checked first, so the deleted folder is not counted as lacking a
                // remote.
                inGit = QString::number(w.all([&](const QString& r) { return w.present(r) && !w.hasRemote(r); }));
            } else if (figure == QLatin1String("V2: pending pushes")) {
                onScreen = QString::number(linesStarting(markdown, QStringLiteral("- [ ] Push ")));
                inGit = QString::number(w.all([&](const QString& r) { return w.ahead(r) > 0; }));
            } else {
                onScreen = QString::number(linesStarting(markdown, QStringLiteral("- [ ] Pull ")));
                inGit = QString::number(w.all([&](const QString& r) { return w.behind(r) > 0; }));
            }
        } else if (figure.startsWith(QLatin1String("Git Alignment: "))) {
            GitAlignmentView view(w.fx.env());
            view.resize(1000, 1200);
            view.show();
            QVERIFY2(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000), "Git Alignment never loaded");
            // Filled by `alignmentEntry` with the status of the section the repository is listed
            // under.
            SyncStateStatus section = SyncStateStatus::synced;
            const GitAlignmentViewModel::Entry* entry = alignmentEntry(view.model(), id, &section);
            QVERIFY2(entry, qPrintable(repo + QStringLiteral(" is not listed")));
            const GitRepo& g = w.repos.value(repo);
            if (figure == QLatin1String("Git Alignment: branch")) {
                onScreen = view.model().branchText(entry->line);
                // git's own words for where HEAD stands.
                const QString status = g.git({QStringLiteral("status")});
                // Maps git's status text to the label the view is expected to show: the branch
                // being rebased, the branch being merged into, a detached HEAD, or else the
                // current branch name.
                if (status.contains(QStringLiteral("rebasing branch 'feature'")) ||
                    status.contains(QStringLiteral("You are currently rebasing branch 'feature'")))
                    inGit = QStringLiteral("feature · rebase in progress");
                else if (status.contains(QStringLiteral("All conflicts fixed but you are still merging")) ||
                         status.contains(QStringLiteral("You have unmerged paths")))
                    inGit = QStringLiteral("main · merge in progress");
                else if (status.startsWith(QStringLiteral("HEAD detached")))
                    inGit = QStringLiteral("detached HEAD");
                else
                    inGit = g.git({QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed();
                // A repository off a branch must be listed under the unknown status rather than
                // any sync state.
                if (!w.onBranch(repo))
                    QCOMPARE(section, SyncStateStatus::unknown);
            } else {
                // Takes the command of the entry's suggestion when there is one, and the line's
                // suggested command otherwise; either counts as a push offer if it mentions push.
                const bool offered =
                    entry->suggestion
                        ? entry->suggestion->command.contains(QStringLiteral("push"))
                        : entry->line.suggestedCommand.value_or(QString()).contains(QStringLiteral("push"));
                onScreen = yesNo(offered);
                // Only a branch checked out, with nothing under way, can be pushed.
                const bool underWay = g.git({QStringLiteral("status")}).contains(QStringLiteral("You have unmerged"));
                inGit = yesNo(w.onBranch(repo) && !underWay && w.ahead(repo) > 0);
            }
        } else if (figure == QLatin1String("CSV: branch")) {
            QTemporaryDir dir;
            // Saves the CSV into a temporary folder that is removed when `dir` leaves scope.
            QFile csv(ReportExport::saveDailyCSV(w.today(), dir.path(), w.config().repositories));
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QString table = QString::fromUtf8(csv.readAll());
            // Captures the second field of the line that begins with the repository's name; the
            // leading newline keeps the header line from matching.
            const QRegularExpression row(QStringLiteral("\n") + repo + QStringLiteral(",([^,]*),"));
            onScreen = row.match(table).captured(1);
            const GitRepo& g = w.repos.value(repo);
            // During the rebase HEAD is detached, so the expected branch is the one being rebased.
            inGit = w.onBranch(repo) ? g.git({QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed()
                                     : QStringLiteral("feature"); // the branch the rebase works on
            // Pins the column order, so the captured second field is the branch.
            QCOMPARE(table.section(QLatin1Char('\n'), 0, 0),
                     QStringLiteral("repo,branch,commitsToday,modified,staged,untracked,ahead,behind,"
                                    "estimatedSeconds,statuses"));
        } else {
            // An unknown figure name fails the row instead of passing with two empty strings.
            QFAIL(qPrintable(QStringLiteral("no such figure: ") + figure));
        }
        QCOMPARE(onScreen, inGit);
    }

    // The daily report says each status in words, as the screens do.
    void dailyReportSaysStatusesInWords()
    {
        World& w = *world;
        const TodaySummary today = w.today();
        const DailyReport report = Aggregator::dailyReport(w.fx.now, today, std::nullopt);
        // Renders today's daily report as markdown for every configured repository.
        const QString markdown = MarkdownReport::daily(report, w.config().repositories, {});
        // None of the internal status identifiers may reach the report text.
        for (const char* raw : {"activeToday", "needsPush", "needsCommit", "behindRemote", "noRemote"})
            QVERIFY2(!markdown.contains(QString::fromLatin1(raw)), raw);
        // The repository with unpushed commits made today must be described in words.
        QVERIFY2(markdown.contains(QStringLiteral("- Status: needs push, active today")), qPrintable(markdown));
        // What is left to do counts every repository the totals count.
        QCOMPARE(linesStarting(markdown, QStringLiteral("- [ ] Pull ")), today.behindCount);
        QCOMPARE(linesStarting(markdown, QStringLiteral("- [ ] Push ")), today.needsPushCount);
    }

    // Branches says what a repository without any remote lacks: a remote, not an upstream.
    void branchesNameTheMissingRemote_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QString>("word");
        QTest::newRow("no remote") << "local"
                                   << "no remote";
        QTest::newRow("remote, branch never pushed") << "rebasing"
                                                     << "no upstream";
    }
    void branchesNameTheMissingRemote()
    {
        QFETCH(QString, repo);
        QFETCH(QString, word);
        World& w = *world;
        const QString id = w.idOf.value(repo);
        // Stores a single `feature` branch dated a week ago, so the view has exactly one branch to
        // show.
        BranchRecord feature = branch(id, QStringLiteral("feature"), w.weekAgo);
        w.fx.store().replaceBranches(id, {feature});
        BranchesView view(w.fx.env());
        view.resize(900, 700);
        view.show();
        view.model().setSelectedRepoID(id);
        // The branches load on their own; this waits up to 10 s for loading to finish with that
        // one branch.
        QVERIFY2(
            QTest::qWaitFor([&] { return !view.model().isLoading() && view.model().branches().size() == 1; }, 10000),
            "the branches never loaded");
        QStringList texts;
        // Polls the visible labels until the expected word appears; on timeout the message lists
        // every text seen, joined by "|".
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         texts.clear();
                         QCoreApplication::processEvents();
                         for (QLabel* l : view.findChildren<QLabel*>())
                             if (l->isVisibleTo(&view))
                                 texts << l->text();
                         return texts.contains(word);
                     },
                     10000),
                 qPrintable(texts.join(QLatin1Char('|'))));
        // The other wording must be absent, so a repository is not described as lacking both a
        // remote and an upstream.
        QVERIFY(!texts.contains(word == QLatin1String("no remote") ? QStringLiteral("no upstream")
                                                                   : QStringLiteral("no remote")));
    }

    // Days before yesterday are told in calendar days, never in hours elapsed: the day before
    // yesterday is two days ago even 30 hours back.
    void relativeDaysCountCalendarDays_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("words");
        const QDateTime now(QDate(2026, 12, 17), QTime(2, 0));
        // With now at 02:00: 20:00 the evening before is yesterday; 20:00 the evening before that
        // is only 30 hours back but two calendar days; midnight the same day is 2 hours ago.
        QTest::newRow("Dec 16, 20:00") << QDateTime(QDate(2026, 12, 16), QTime(20, 0)) << "yesterday";
        QTest::newRow("Dec 15, 20:00 (30 hours)") << QDateTime(QDate(2026, 12, 15), QTime(20, 0)) << "2 days ago";
        QTest::newRow("Dec 10, 23:00") << QDateTime(QDate(2026, 12, 10), QTime(23, 0)) << "1 week ago";
        QTest::newRow("same day, 2 hours") << QDateTime(QDate(2026, 12, 17), QTime(0, 0)) << "2 hours ago";
    }
    void relativeDaysCountCalendarDays()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, words);
        // Each row is measured against the same fixed moment, so the expected words do not depend
        // on when the test runs.
        QCOMPARE(RelativeTime::named(date, QDateTime(QDate(2026, 12, 17), QTime(2, 0))), words);
    }
};

// Registers the class with the suite's test registry; the moc include that follows supplies the
// code `Q_OBJECT` needs.
TARNWICK_TEST(CountsAreGitsTest)
#include "CountsAreGitsTest.moc"
