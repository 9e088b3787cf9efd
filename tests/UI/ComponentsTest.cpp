/*
 * Qt Test suite for the UI components and the update check. It covers the layout arithmetic of
 * edge and flow rows, the real desktop's failure reports, the repository actions menu and the
 * shell commands it copies, command chips, the commit timeline, repository rows, logo geometry,
 * update feed parsing and version ordering, the lazy column and glass cards. Tests that trigger
 * desktop actions first install a RecordingDesktop through InstalledDesktop, so launches are only
 * recorded as text. The system clipboard stays real, so copy tests read it back.
 */
#include "EnvGuard.h"
#include "EventQueue.h"
#include "GitFixture.h"
#include "Shell/UpdateCheck.h"
#include "TestRegistry.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/CommitTimeline.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/EdgeRow.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UI/Components/RepoRow.h"
#include "UI/Components/TarnwickLogo.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using MaybeWidth = std::optional<qreal>;
using MaybeCount = std::optional<qint64>;
using Sizes = std::vector<QSizeF>;

namespace {

// The desktop as the tests see it: what would have been started, and the real clipboard.
struct RecordingDesktop : DesktopServices {
    // Each call appends one line of the form "kind argument", in call order, and tests compare the
    // whole list verbatim.
    QStringList started;
    void openUrl(const QUrl& url) override { started << QStringLiteral("url ") + url.toString(); }
    void revealFolder(const QString& path) override { started << QStringLiteral("reveal ") + path; }
    void openTerminal(const QString& path, const QStringList& command) override
    {
        // Trimmed so that an empty command leaves no trailing space: "terminal /p " becomes
        // "terminal /p".
        started << (QStringLiteral("terminal ") + path + QLatin1Char(' ') + command.join(QLatin1Char(' '))).trimmed();
    }
};

// Scope guard: the member desktop is built before the constructor body runs, so the pointer handed
// over is valid, and it is cleared again on destruction so no later test sees a dead object.
struct InstalledDesktop {
    RecordingDesktop desktop;
    InstalledDesktop() { DesktopServices::setCurrent(&desktop); }
    ~InstalledDesktop() { DesktopServices::setCurrent(nullptr); }
};

// Separators come out as "--", so one list comparison also checks where the separator sits.
QStringList titles(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// Returns the first action with exactly this text, or null, which tests use with
// QVERIFY(!item(...)) to prove an entry is absent; callers that call trigger() on the result rely
// on the entry being there.
QAction* item(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// Builds a line with a fixed id and name and the given statuses; every other field keeps its
// default.
RepoTodayLine line(RepoStatusList statuses)
{
    RepoTodayLine l;
    l.repoID = QStringLiteral("/work/alpha");
    l.name = QStringLiteral("alpha");
    l.statuses = std::move(statuses);
    return l;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class ComponentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two groups share a line, one at each edge, while they fit; otherwise the trailing one takes
    // a line of its own below, still at the trailing edge; nothing ever passes the width.
    void edgeRowWrapsTheTrailingGroup_data()
    {
        // The widths sit on the boundary: 200 + 16 + 120 = 336 is the leading width plus the
        // spacing plus the trailing width, and one pixel less must wrap; 150 is even below the
        // leading group's own width.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("ample") << 600 << true;
        QTest::newRow("exactly") << 200 + 16 + 120 << true;
        QTest::newRow("a pixel short") << 200 + 16 + 119 << false;
        QTest::newRow("narrower than the leading group") << 150 << false;
    }
    void edgeRowWrapsTheTrailingGroup()
    {
        QFETCH(int, width);
        QFETCH(bool, oneLine);
        QWidget host;
        auto* leading = new QWidget(&host);
        leading->setFixedSize(200, 30);
        auto* trailing = new QWidget(&host);
        trailing->setFixedSize(120, 20);
        auto* row = new EdgeRow(leading, trailing, 16, &host);
        // The hint sums both widths with the 16 spacing and takes the taller height; the minimum
        // is the leading group alone, because the trailing one can move below it.
        QCOMPARE(row->sizeHint(), QSize(336, 30));
        QCOMPARE(row->minimumSize().width(), 200);
        QCOMPARE(row->fitsOnOneLine(width), oneLine);
        // When wrapped, the spacing is reused vertically: 30 + 16 + 20 = 66.
        QCOMPARE(row->heightForWidth(width), oneLine ? 30 : 30 + 16 + 20);
        row->setGeometry(QRect(0, 0, width, row->heightForWidth(width)));
        QCOMPARE(leading->x(), 0);
        // right() is x + width - 1, so the trailing group ends on the row's last pixel in both
        // layouts.
        QCOMPARE(trailing->geometry().right(), width - 1);
        // A wrapped trailing group starts at or below the leading group's bottom pixel (29); on
        // one line it starts above it.
        QCOMPARE(trailing->y() >= leading->geometry().bottom(), !oneLine);
    }

    // The real desktop, with no terminal and no file manager to start: the user is told, once per
    // action, instead of nothing happening. A file manager helper that answers it found no way
    // counts as nothing started too.
    void desktopSaysWhenNothingCouldBeStarted_data()
    {
        // An empty xdgOpen means no xdg-open exists at all; otherwise the text becomes an
        // executable xdg-open script that exits with a nonzero status.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("xdgOpen");
        QTest::addColumn<QString>("title");
        QTest::newRow("terminal") << "terminal"
                                  << ""
                                  << "No terminal could be started";
        QTest::newRow("file manager, no xdg-open") << "reveal"
                                                   << ""
                                                   << "The file manager could not be opened";
        QTest::newRow("file manager, xdg-open finds no way") << "reveal"
                                                             << "#!/bin/sh\nexit 3\n"
                                                             << "The file manager could not be opened";
    }
    void desktopSaysWhenNothingCouldBeStarted()
    {
        QFETCH(QString, action);
        QFETCH(QString, xdgOpen);
        QFETCH(QString, title);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // PATH below holds only this temporary directory, so the script written here is the only
        // xdg-open a PATH lookup can find.
        if (!xdgOpen.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(xdgOpen.toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const EnvGuard path("PATH", QFile::encodeName(bin.path()));
        // TERMINAL names a program that nothing on this PATH provides.
        const EnvGuard terminal("TERMINAL", QByteArray("no-such-terminal"));
        QStringList reported;
        // The lambda captures the local list by reference, so the reporter is reset at the next
        // step, before any QVERIFY can return early and leave it pointing at a dead list.
        DesktopServices::setFailureReporter(
            [&](const QString& t, const QString& text) { reported << t + QStringLiteral(": ") + text; });
        // Clearing the current desktop makes current() hand out the real one, not a recorder left
        // by another test.
        DesktopServices::setCurrent(nullptr);
        if (action == QLatin1String("terminal"))
            DesktopServices::current().openTerminal(bin.path());
        else
            DesktopServices::current().revealFolder(bin.path());
        // The report may arrive only after a process fails or exits, so events are processed while
        // polling, for up to 20 seconds.
        const bool told = QTest::qWaitFor([&] { return !reported.isEmpty(); }, 20000);
        DesktopServices::setFailureReporter({});
        QVERIFY(told);
        // Exactly one report per action, and it must name the folder it was about.
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported[0].startsWith(title), qPrintable(reported[0]));
        QVERIFY2(reported[0].contains(bin.path()), qPrintable(reported[0]));
    }

    void flowRowSizes_data()
    {
        // Spacing is 6. In "wraps the third", 40 + 6 + 40 = 86 fits in 100 but a third child would
        // need 132, so it moves down and the height is 20 + 6 + 20 = 46. With zero width every
        // child gets its own row: 3 × 20 + 2 × 6 = 72.
        QTest::addColumn<MaybeWidth>("width");
        QTest::addColumn<Sizes>("children");
        QTest::addColumn<QSizeF>("size");
        const QSizeF child(40, 20);
        // Given a width, the result keeps it even when there is nothing to lay out; without one,
        // an empty row is 0 × 0.
        QTest::newRow("empty") << MaybeWidth(100) << Sizes{} << QSizeF(100, 0);
        QTest::newRow("empty, no width") << MaybeWidth() << Sizes{} << QSizeF(0, 0);
        QTest::newRow("wraps the third") << MaybeWidth(100) << Sizes{child, child, child} << QSizeF(100, 46);
        QTest::newRow("exact fit stays") << MaybeWidth(86) << Sizes{child, child} << QSizeF(86, 20);
        QTest::newRow("zero width") << MaybeWidth(0) << Sizes{child, child, child} << QSizeF(0, 72);
        QTest::newRow("no width, one row") << MaybeWidth() << Sizes{QSizeF(40, 20), QSizeF(70, 30)} << QSizeF(70, 30);
    }
    void flowRowSizes()
    {
        QFETCH(MaybeWidth, width);
        QFETCH(Sizes, children);
        QFETCH(QSizeF, size);
        QCOMPARE(FlowRow::sizeThatFits(width, children, 6), size);
    }

    void flowRowPlacesRowsFromTheLeft()
    {
        // The rect origin is (10, 5) and the width is 100. The second child goes at 10 + 40 + 6 =
        // 56, and the third would end at 142, so it wraps to 5 + 20 + 6 = 31, the row's tallest
        // child setting the step. The 200-wide child is wider than the rect but still gets its own
        // row at 31 + 20 + 6 = 57.
        const Sizes children{{40, 20}, {40, 10}, {40, 20}, {200, 20}};
        const std::vector<QPointF> at = FlowRow::place(QRectF(10, 5, 100, 200), children, 6);
        QCOMPARE(at, (std::vector<QPointF>{{10, 5}, {56, 5}, {10, 31}, {10, 57}}));
    }

    void actionsMenuForARepositoryWithARemote()
    {
        // A real repository, so the menu offers no "git init" entry, unlike the plain-folder test.
        GitFixture fx;
        GitRepo repo = fx.init(QStringLiteral("alpha"));
        RepoActionsMenu menu({.path = repo.path(), .name = QStringLiteral("alpha"), .hasRemote = true});
        // The entries only exist after rebuild(), so every test calls it before reading menu().
        menu.rebuild();
        QCOMPARE(titles(menu.menu()), (QStringList{"Show in File Manager", "Open in Terminal",
                                                   "Open in Terminal (lazygit)", "--", "Copy path"}));
        // One button per row: its name says which repository it is for.
        QCOMPARE(menu.accessibleName(), QStringLiteral("Repo actions for alpha"));
        // The tooltip stays generic; only the accessible name carries the repository's name.
        QCOMPARE(menu.toolTip(), QStringLiteral("Repo actions"));
    }

    void actionsMenuOffersPublishingWithoutARemote()
    {
        GitFixture fx;
        // An apostrophe in the name exercises the shell quoting of the copied command.
        GitRepo repo = fx.init(QStringLiteral("it's"));
        InstalledDesktop d;
        RepoActionsMenu menu({.path = repo.path(),
                              .name = QStringLiteral("it's"),
                              .hasRemote = false,
                              .accountOwner = QStringLiteral("octo")});
        menu.rebuild();
        // A repository without a remote is offered publishing, not initialising.
        QVERIFY(!item(menu.menu(), QStringLiteral("Copy “git init” command")));
        item(menu.menu(), QStringLiteral("Copy “gh repo create” command"))->trigger();
        // Every argument is single-quoted, and an embedded ' becomes '\'' (close the quote,
        // escaped quote, reopen), so octo/it's becomes 'octo/it'\''s'. The path is quoted the same
        // way.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("cd '%1' && gh repo create 'octo/it'\\''s' --private --source . --remote origin --push")
                     .arg(QString(repo.path()).replace(QStringLiteral("'"), QStringLiteral("'\\''"))));
    }

    void actionsMenuForAPlainFolderCopiesGitInit()
    {
        QTemporaryDir dir;
        // A folder with spaces and quotes in its name and no repository inside.
        const QString folder = dir.filePath(QStringLiteral("notes 'n' things"));
        QDir().mkpath(folder);
        InstalledDesktop d;
        int changes = 0;
        // The second argument is called once per copy, which the count checks.
        RepoActionsMenu menu({.path = folder, .name = QStringLiteral("notes"), .hasRemote = true},
                             [&changes] { ++changes; });
        menu.rebuild();
        QVERIFY(!item(menu.menu(), QStringLiteral("Copy “gh repo create” command")));
        item(menu.menu(), QStringLiteral("Copy “git init” command"))->trigger();
        const QString command = QApplication::clipboard()->text();
        QCOMPARE(command, RepoActionsMenu::gitInitCommand(folder));
        QCOMPARE(changes, 1);
        // After a copy, the tooltip shows the copied command until the copied state clears on its
        // own.
        QCOMPARE(menu.toolTip(), QStringLiteral("Copied: ") + command);

        // Pasted into a shell, the line goes into that very folder.
        QProcess sh;
        // Only the text before the first " && " (the cd) is run, followed by pwd, so git init
        // never runs here, yet the output proves the quoting gets the shell into that exact
        // folder.
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), command.section(QStringLiteral(" && "), 0, 0) + QStringLiteral(" && pwd")});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).trimmed(), folder);

        QVERIFY(QTest::qWaitFor([&] { return !menu.copied(); }, 5000));
        QCOMPARE(menu.toolTip(), QStringLiteral("Repo actions"));
    }

    void actionsMenuOpensTheExpandedFolder()
    {
        InstalledDesktop d;
        // A path starting with ~, and no remote flag given.
        RepoActionsMenu menu({.path = QStringLiteral("~/code/alpha"), .name = QStringLiteral("alpha")});
        menu.rebuild();
        item(menu.menu(), QStringLiteral("Show in File Manager"))->trigger();
        item(menu.menu(), QStringLiteral("Open in Terminal (lazygit)"))->trigger();
        item(menu.menu(), QStringLiteral("Copy path"))->trigger();
        const QString home = QDir::homePath();
        // The desktop receives the path with the home directory expanded, while Copy path copies
        // the text as given, ~ included. Copy path adds nothing to the record, and the lazygit
        // command follows the path.
        QCOMPARE(d.desktop.started,
                 (QStringList{QStringLiteral("reveal ") + home + QStringLiteral("/code/alpha"),
                              QStringLiteral("terminal ") + home + QStringLiteral("/code/alpha lazygit")}));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("~/code/alpha"));
    }

    void commandChipCopiesTheWholeCommand()
    {
        const QString command = QStringLiteral("git push --set-upstream origin feature/a-very-long-branch-name-indeed");
        CommandChip chip(command);
        // The chip is made narrower than the command's text, yet the clipboard must still get all
        // of it.
        chip.resize(160, chip.sizeHint().height());
        chip.show();
        QVERIFY(chip.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly) != nullptr);
        // Seeding the clipboard first proves that the click is what wrote it.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        chip.copyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), command);
        QVERIFY(chip.isCopied());
        QVERIFY(QTest::qWaitFor([&] { return !chip.isCopied(); }, 5000));
        // Named with what it copies: a screen of chips is not a row of identical buttons.
        QCOMPARE(chip.copyButton()->accessibleName(), QStringLiteral("Copy command: ") + command);
        // The third argument, a name, goes into the button's accessible name.
        CommandChip named(command, nullptr, QStringLiteral("beta-service"));
        QCOMPARE(named.copyButton()->accessibleName(), QStringLiteral("Copy command for beta-service: ") + command);
    }

    void commitCounts_data()
    {
        // Absent and zero counts are both left out, a lone deletion count shows by itself, and
        // large numbers get no digit grouping.
        QTest::addColumn<MaybeCount>("insertions");
        QTest::addColumn<MaybeCount>("deletions");
        QTest::addColumn<QString>("text");
        QTest::newRow("only deletions") << MaybeCount() << MaybeCount(3) << "-3";
        QTest::newRow("zeros") << MaybeCount(0) << MaybeCount(0) << "";
        QTest::newRow("absent") << MaybeCount() << MaybeCount() << "";
        QTest::newRow("no grouping") << MaybeCount(1234) << MaybeCount(2) << "+1234 -2";
    }
    void commitCounts()
    {
        QFETCH(MaybeCount, insertions);
        QFETCH(MaybeCount, deletions);
        QFETCH(QString, text);
        CommitRecord c;
        c.insertions = insertions;
        c.deletions = deletions;
        QCOMPARE(CommitTimeline::countsText(c), text);
    }

    void timelineShowsEachCommitOnceOrSaysThereAreNone()
    {
        // An empty list shows a placeholder label instead of rows.
        CommitTimeline empty({});
        QCOMPARE(empty.findChild<QLabel*>()->text(), QStringLiteral("No commits yet."));
        CommitRecord a;
        a.repoID = QStringLiteral("r");
        a.sha = QStringLiteral("aaaa");
        a.shortSha = QStringLiteral("aaaa");
        a.message = QStringLiteral("First");
        a.committedAt = QDateTime::currentDateTimeUtc();
        a.isLocalOnly = true;
        // b copies a and differs only in its sha and its local flag, so both share the repository
        // id.
        CommitRecord b = a;
        b.sha = b.shortSha = QStringLiteral("bbbb");
        b.isLocalOnly = false;
        CommitTimeline two({a, b});
        // Each commit's widget is named "commit-<repoID>:<sha>", so the two names prove that each
        // commit appears once.
        QVERIFY(two.findChild<QWidget*>(QStringLiteral("commit-r:aaaa")));
        QVERIFY(two.findChild<QWidget*>(QStringLiteral("commit-r:bbbb")));
        // Only the local-only commit carries a "local" label.
        int localMarks = 0;
        for (QLabel* l : two.findChildren<QLabel*>())
            localMarks += l->text() == QLatin1String("local") ? 1 : 0;
        QCOMPARE(localMarks, 1);
    }

    void repoRowShowsCountsAndPills()
    {
        RepoTodayLine l = line({RepoStatus::needsPush, RepoStatus::noRemote});
        l.files = {.modified = 2, .staged = 1, .untracked = 4, .deleted = 0, .renamed = 1};
        l.ahead = 3;
        RepoRow row(l);
        QCOMPARE(row.findChild<QLabel*>(QStringLiteral("branch"))->text(), QStringLiteral("—"));
        // The files metric sums every file count: 2 + 1 + 4 + 0 + 1 = 8.
        QCOMPARE(row.findChild<QWidget*>(QStringLiteral("metric-files"))
                     ->findChild<QLabel*>(QStringLiteral("value"))
                     ->text(),
                 QStringLiteral("8"));
        // Ahead is shown because it is 3; behind, left unset, gets no widget, and neither does the
        // unset last commit.
        QVERIFY(row.findChild<QWidget*>(QStringLiteral("metric-ahead")));
        QVERIFY(!row.findChild<QWidget*>(QStringLiteral("metric-behind")));
        QVERIFY(!row.findChild<QWidget*>(QStringLiteral("lastCommit")));
        QVERIFY(row.findChild<QWidget*>(QStringLiteral("pills")));
        // The noRemote status is what makes hasRemote false; a line with no statuses counts as
        // having a remote.
        QVERIFY(!RepoRow::hasRemote(l));
        QVERIFY(RepoRow::hasRemote(line({})));

        // With no statuses there is no pills container at all.
        RepoRow bare(line({}));
        QVERIFY(!bare.findChild<QWidget*>(QStringLiteral("pills")));
    }

    void logoLineWidthHasAFloor()
    {
        // The width is 0.09 times the size with a floor of 1: 0.09 × 10 = 0.9 rises to 1.0, while
        // 16 gives 1.44.
        QCOMPARE(TarnwickLogo::lineWidth(10), 1.0);
        QCOMPARE(TarnwickLogo::lineWidth(16), 0.09 * 16);
        // For a 100 × 50 rect, element 3 lies on the centre line x = 50, lifted above the centre
        // by 0.42 of half the height: 25 - 10.5 = 14.5.
        const QPainterPath path = TarnwickLogo::line(QRectF(0, 0, 100, 50));
        QCOMPARE(path.elementCount(), 7);
        QCOMPARE(QPointF(path.elementAt(3)), QPointF(50, 25 - 0.42 * 25));
    }

    void updateFeedIsReadStrictly_data()
    {
        // A feed is accepted only with a version and an https URL; extra keys are ignored, while
        // http, file, a missing version or non-JSON are rejected.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("good") << QByteArray("{\"version\":\"1.2.0\",\"url\":\"https://example.org/tarnwick\"}") << true;
        QTest::newRow("extra keys") << QByteArray("{\"version\":\"2\",\"url\":\"https://e.org/\",\"notes\":\"x\"}")
                                    << true;
        QTest::newRow("plain http") << QByteArray("{\"version\":\"1.2.0\",\"url\":\"http://example.org/\"}") << false;
        QTest::newRow("file") << QByteArray("{\"version\":\"1.2.0\",\"url\":\"file:///bin/sh\"}") << false;
        QTest::newRow("no version") << QByteArray("{\"url\":\"https://example.org/\"}") << false;
        QTest::newRow("not json") << QByteArray("<html>") << false;
    }
    void updateFeedIsReadStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(UpdateCheck::parseFeed(json).ok(), ok);
    }

    void versionsCompareNumerically()
    {
        // Components compare as numbers (10 > 9, not as strings), and missing trailing components
        // count as zero, so 1.2 equals 1.2.0.
        QVERIFY(UpdateCheck::compareVersions(QStringLiteral("0.10.0"), QStringLiteral("0.9.3")) > 0);
        QCOMPARE(UpdateCheck::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
        QVERIFY(UpdateCheck::compareVersions(QStringLiteral("1.2.0"), QStringLiteral("1.3")) < 0);
    }

    void withoutAFeedTheCheckPointsToThePackageManager()
    {
        UpdateCheck check(QString{});
        QString said;
        connect(&check, &UpdateCheck::answered, this, [&said](const QString& m) { said = m; });
        // The answer is read immediately with no waiting, so without a feed it must be emitted
        // during this call.
        check.checkForUpdates(nullptr);
        QVERIFY(said.contains(QStringLiteral("package manager")));
        // Any message box left among the top-level widgets is closed so it does not linger into
        // later tests.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QMessageBox"))
                w->close();
    }

    void lazyColumnMakesRowsAsTheyScrollIntoView()
    {
        QScrollArea area;
        area.resize(300, 200);
        area.setWidgetResizable(true);
        // Before the column is shown, exactly 5 rows are made, the third constructor argument.
        auto* column = new LazyColumn(0, nullptr, 5);
        area.setWidget(column);
        int built = 0;
        // Counts every call, so ending with built equal to made shows that no row is built twice;
        // each row is 40 px high.
        auto make = [&built](int index) -> QWidget* {
            ++built;
            auto* row = new QPushButton(QString::number(index));
            row->setFixedHeight(40);
            return row;
        };
        column->setRows(100, make);
        QCOMPARE(column->made(), 5);
        area.show();
        // Filled to twice the view's height, not to the end.
        QVERIFY(QTest::qWaitFor([&] { return column->made() >= 10; }, 5000));
        // Letting pending events finish first means the check that it stopped short of 100 is not
        // racing further growth.
        QVERIFY(EventQueue::settle());
        QVERIFY(column->made() < 100);
        // Scrolled to the end again and again, as a reader would, the list grows to its end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Each poll moves to the current maximum, which grows as rows are added, and that
                // pulls in the next batch.
                area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
                return column->made() == 100;
            },
            10000));
        QCOMPARE(built, 100);

        // A row whose own click replaces the list outlives its click.
        QPushButton* row = nullptr;
        for (QPushButton* b : column->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("0"))
                row = b;
        QVERIFY(row);
        QPointer<QPushButton> clicked = row;
        // Replacing the rows from inside the row's own click would remove the button it runs in.
        // The QPointer shows it still exists when click() returns and is gone only later, so its
        // removal is deferred.
        QObject::connect(row, &QPushButton::clicked, column, [&] { column->setRows(3, make); });
        row->click();
        QVERIFY(clicked);
        QCOMPARE(column->count(), 3);
        QVERIFY(QTest::qWaitFor([&] { return !clicked; }, 5000));
    }

    void glassCardTintsOnlyWhenAsked()
    {
        GlassCard plain(false);
        GlassCard tinted(true);
        QVERIFY(!plain.tint());
        // Compared with a tolerance because the colour's alpha is stored with limited precision.
        QVERIFY(qAbs(tinted.tint()->alphaF() - GlassCard::tintOpacity) < 0.01);
        // A tile given no icon has no statIcon label.
        StatTile tile(QStringLiteral("Commits Today"), QStringLiteral("12"));
        QVERIFY(!tile.findChild<QLabel*>(QStringLiteral("statIcon")));
        QCOMPARE(tile.findChild<QLabel*>(QStringLiteral("statValue"))->text(), QStringLiteral("12"));
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in this .cpp file.
TARNWICK_TEST(ComponentsTest)
#include "ComponentsTest.moc"
