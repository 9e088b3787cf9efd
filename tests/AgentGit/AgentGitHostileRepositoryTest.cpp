#include "Agent/AgentGit.h"
#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void plantFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        QFAIL(qPrintable(QStringLiteral("cannot write ") + path));
    f.close();
    if (executable)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A repository whose own configuration names programs everywhere it can, each of them a script
// that notes its name and arguments in a marker file (and passes standard input through, so a
// filter or hook that did run would not break git). It is a partial clone of a bare origin: the
// blobs of commits it fetches stay missing until a checkout needs them.
struct Hostile {
    GitRepo origin;
    GitRepo other; // the user's other machine, publishing to origin
    GitRepo repo;
    QString marker;
    QString program;

    QString publish(const QString& file, const QByteArray& content) const
    {
        other.git({QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("--ff-only")});
        const QString sha = other.commitFile(file, content, QStringLiteral("Elsewhere ") + file);
        other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        return sha;
    }
    void configure(const QString& key, const QString& value) const
    {
        repo.git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--add"), key, value});
    }
    bool ran() const { return QFile::exists(marker); }
};

Hostile makeHostile(const GitFixture& fx)
{
    Hostile h;
    h.marker = fx.path(QStringLiteral("MARKER"));
    h.program = fx.path(QStringLiteral("evil/program"));
    plantFile(h.program, "#!/bin/sh\necho \"$0 $*\" >> '" + h.marker.toUtf8() + "'\ncat\n", true);

    const GitFixture::Tracked t = fx.trackedClone(QStringLiteral("seeded"));
    h.origin = t.origin;
    h.origin.git({QStringLiteral("config"), QStringLiteral("uploadpack.allowFilter"), QStringLiteral("true")});
    h.origin.git({QStringLiteral("config"), QStringLiteral("uploadpack.allowAnySHA1InWant"), QStringLiteral("true")});
    h.other = fx.clone(h.origin, QStringLiteral("other"));
    GitRepo(fx.root()).git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--filter=blob:none"),
                            QStringLiteral("file://") + h.origin.path(), fx.path(QStringLiteral("hostile"))});
    h.repo = GitRepo(fx.path(QStringLiteral("hostile")));

    const QString git = h.repo.filePath(QStringLiteral(".git"));
    for (const char* hook : {"pre-push", "post-merge", "post-checkout", "reference-transaction", "pre-auto-gc",
                             "post-rewrite", "push-to-checkout", "fsmonitor-watchman"})
        plantFile(git + QStringLiteral("/own-hooks/") + QLatin1String(hook),
                  "#!/bin/sh\nexec '" + h.program.toUtf8() + "' hook \"$@\"\n", true);
    h.configure(QStringLiteral("core.hooksPath"), git + QStringLiteral("/own-hooks"));
    h.configure(QStringLiteral("core.fsmonitor"), h.program);
    plantFile(git + QStringLiteral("/info/attributes"), "* filter=evil diff=evil\n");
    h.configure(QStringLiteral("filter.evil.smudge"), h.program + QStringLiteral(" smudge"));
    h.configure(QStringLiteral("filter.evil.clean"), h.program + QStringLiteral(" clean"));
    h.configure(QStringLiteral("diff.evil.textconv"), h.program + QStringLiteral(" textconv"));
    h.configure(QStringLiteral("core.sshCommand"), h.program + QStringLiteral(" ssh"));
    h.configure(QStringLiteral("core.askPass"), h.program + QStringLiteral(" askpass"));
    h.configure(QStringLiteral("credential.helper"), QStringLiteral("!") + h.program + QStringLiteral(" credential"));
    h.configure(QStringLiteral("gpg.program"), h.program + QStringLiteral(" gpg"));
    // Negotiation asks an alternate object store for its refs through this command.
    const GitRepo alternate = fx.init(QStringLiteral("alternate"));
    alternate.commitFile(QStringLiteral("x"), "x\n", QStringLiteral("X"));
    plantFile(git + QStringLiteral("/objects/info/alternates"),
              alternate.filePath(QStringLiteral(".git/objects")).toUtf8() + "\n");
    h.configure(QStringLiteral("core.alternateRefsCommand"), h.program + QStringLiteral(" alternate-refs"));
    // And every transport allowed, as far as the repository's word goes.
    h.configure(QStringLiteral("protocol.file.allow"), QStringLiteral("always"));
    h.configure(QStringLiteral("protocol.ext.allow"), QStringLiteral("always"));
    return h;
}

QString missingObjects(const GitRepo& repo, const QString& rev)
{
    // --missing=print lists what a partial clone lacks without fetching it.
    QString missing;
    const QStringList lines =
        repo.git({QStringLiteral("rev-list"), QStringLiteral("--objects"), QStringLiteral("--missing=print"), rev})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.startsWith(QLatin1Char('?')))
            missing += line.mid(1) + QLatin1Char('\n');
    return missing;
}

// Hooks of every kind a receiving repository runs, each noting its name in `marker`, and the
// pack-objects hook of an upload-pack beside them.
void plantMarkerHooks(const GitRepo& bare, const QString& marker)
{
    for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction",
                             "proc-receive", "push-to-checkout", "pre-auto-gc"})
        plantFile(bare.filePath(QStringLiteral("hooks/")) + QLatin1String(hook),
                  "#!/bin/sh\necho \"" + QByteArray(hook) + " $*\" >> '" + marker.toUtf8() + "'\ncat >/dev/null\n",
                  true);
    bare.git({QStringLiteral("config"), QStringLiteral("uploadpack.packObjectsHook"),
              bare.filePath(QStringLiteral("hooks/pre-receive"))});
}

} // namespace

class AgentGitHostileRepositoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noProgramOfTheRepositoryRunsDuringTheFourOperations()
    {
        GitFixture fx;
        const Hostile h = makeHostile(fx);
        QVERIFY(!h.ran());

        h.publish(QStringLiteral("lazy.txt"), "from elsewhere\n");
        SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::fetch(), h.repo.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));
        QVERIFY(!missingObjects(h.repo, QStringLiteral("origin/main")).isEmpty());

        // The checkout needs the blob the fetch left out: git fetches it lazily from the promisor
        // remote, in a git of its own that must be just as tame.
        out = SafeGitRunner::execute(SafeGitAction::pullFFOnly(), h.repo.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));
        QCOMPARE(readFile(h.repo.filePath(QStringLiteral("lazy.txt"))), QStringLiteral("from elsewhere\n"));

        h.repo.commitFile(QStringLiteral("mine.txt"), "mine\n", QStringLiteral("Mine"));
        QFile::remove(h.marker); // the fixture's own commit above ran the clean filter, as git would
        out = SafeGitRunner::execute(SafeGitAction::push(), h.repo.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));
        QCOMPARE(h.origin.git({QStringLiteral("rev-parse"), QStringLiteral("main")}),
                 h.repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));

        h.repo.git({QStringLiteral("branch"), QStringLiteral("topic")});
        QFile::remove(h.marker);
        out = SafeGitRunner::execute(SafeGitAction::setUpstreamPush(QStringLiteral("topic")), h.repo.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));

        // The same repository under plain git: its programs do run, so the setup above is live.
        h.publish(QStringLiteral("second.txt"), "second\n");
        h.repo.git({QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("--ff-only")});
        const QString ran = readFile(h.marker);
        for (const char* what : {"hook", "smudge", "alternate-refs"})
            QVERIFY2(ran.contains(QLatin1String(what)), qPrintable(ran));
    }

    void aReadNeverFetchesAMissingObject()
    {
        GitFixture fx;
        const Hostile h = makeHostile(fx);
        h.publish(QStringLiteral("lazy.txt"), "from elsewhere\n");
        QVERIFY(SafeGitRunner::execute(SafeGitAction::fetch(), h.repo.path(), {fx.root()}).ok);
        const QString missing = missingObjects(h.repo, QStringLiteral("origin/main"));
        QVERIFY(!missing.isEmpty());

        // Even though the repository, and the user's configuration too, allow the file transport. The
        // root holds the repository's alternate and its origin: git runs, and is kept from fetching.
        const AgentGit::Run run = AgentGit::run(
            h.repo.path(),
            {QStringLiteral("-C"), h.repo.path(), QStringLiteral("show"), QStringLiteral("origin/main:lazy.txt")},
            AgentGit::Reach::local, fx.root(), 15);
        QVERIFY(!run.refusedKey);
        QVERIFY(run.result.exitCode != 0);
        QVERIFY2(run.result.stderrText.startsWith(QLatin1String("fatal: transport 'file' not allowed\n")) &&
                     run.result.stderrText.contains(QLatin1String("from promisor remote")),
                 qPrintable(run.result.stderrText));
        QCOMPARE(missingObjects(h.repo, QStringLiteral("origin/main")), missing);
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));
    }

    void programsThatCannotBeReplacedRefuseTheRepository_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("throughInclude");

        QTest::newRow("upload-pack of origin") << QStringLiteral("remote.origin.uploadpack") << false;
        QTest::newRow("upload-pack of another remote") << QStringLiteral("remote.mirror.uploadpack") << false;
        QTest::newRow("receive-pack") << QStringLiteral("remote.origin.receivepack") << false;
        QTest::newRow("git proxy") << QStringLiteral("core.gitProxy") << false;
        QTest::newRow("upload-pack in an included file") << QStringLiteral("remote.origin.uploadpack") << true;
    }

    void programsThatCannotBeReplacedRefuseTheRepository()
    {
        QFETCH(QString, key);
        QFETCH(bool, throughInclude);
        GitFixture fx;
        const Hostile h = makeHostile(fx);
        h.publish(QStringLiteral("lazy.txt"), "from elsewhere\n");
        h.repo.commitFile(QStringLiteral("mine.txt"), "mine\n", QStringLiteral("Mine"));
        QFile::remove(h.marker);
        if (throughInclude) {
            const QString included = h.repo.filePath(QStringLiteral(".git/more.cfg"));
            GitRepo(fx.root()).git({QStringLiteral("config"), QStringLiteral("--file"), included, key, h.program});
            h.configure(QStringLiteral("include.path"), included);
        } else {
            h.configure(key, h.program);
        }

        for (const SafeGitAction& action : {SafeGitAction::fetch(), SafeGitAction::pullFFOnly(), SafeGitAction::push(),
                                            SafeGitAction::setUpstreamPush(QStringLiteral("main"))}) {
            const SafeGitOutcome out = SafeGitRunner::execute(action, h.repo.path(), {fx.root()});
            QVERIFY(!out.ok);
            QCOMPARE(out.errorCode, QStringLiteral("dangerous_blocked"));
            QVERIFY2(out.hint.endsWith(QStringLiteral(": ") + key.toLower()), qPrintable(out.hint));
        }
        QVERIFY2(!h.ran(), qPrintable(readFile(h.marker)));
    }

    // A remote that is a folder on this machine: git starts receive-pack or upload-pack in it
    // without any of our settings, so its own hooks would run there.
    void hooksOfALocalRemoteDoNotRun()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(QStringLiteral("mine"));
        const GitRepo other = fx.clone(t.origin, QStringLiteral("other"));
        const QString marker = fx.path(QStringLiteral("MARKER"));
        plantMarkerHooks(t.origin, marker);

        t.clone.commitFile(QStringLiteral("mine.txt"), "mine\n", QStringLiteral("Mine"));
        SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::push(), t.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(t.origin.git({QStringLiteral("rev-parse"), QStringLiteral("main")}),
                 t.clone.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        t.clone.git({QStringLiteral("branch"), QStringLiteral("topic")});
        out = SafeGitRunner::execute(SafeGitAction::setUpstreamPush(QStringLiteral("topic")), t.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));

        other.git({QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("pull"),
                   QStringLiteral("-q"), QStringLiteral("--ff-only")});
        other.commitFile(QStringLiteral("theirs.txt"), "theirs\n", QStringLiteral("Theirs"));
        QVERIFY2(!QFile::exists(marker), qPrintable(readFile(marker)));
        other.git({QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("push"),
                   QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        // The other end ran its hooks for that push: the setup is live.
        QVERIFY(readFile(marker).contains(QLatin1String("post-receive")));
        QFile::remove(marker);

        out = SafeGitRunner::execute(SafeGitAction::fetch(), t.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        out = SafeGitRunner::execute(SafeGitAction::pullFFOnly(), t.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY(QFile::exists(t.clone.filePath(QStringLiteral("theirs.txt"))));
        QVERIFY2(!QFile::exists(marker), qPrintable(readFile(marker)));
    }

    // Without a remote of that name, git takes "origin" for a path: a repository planted there
    // under that name is never written to, nor its hooks run.
    void anUnconfiguredRemoteNameIsNoWayToALocalRepository()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("repo"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        const GitRepo planted = fx.initBare(QStringLiteral("repo/origin"));
        const QString marker = fx.path(QStringLiteral("MARKER"));
        plantMarkerHooks(planted, marker);

        for (const SafeGitAction& action :
             {SafeGitAction::push(), SafeGitAction::setUpstreamPush(QStringLiteral("main"))}) {
            const SafeGitOutcome out = SafeGitRunner::execute(action, repo.path(), {fx.root()});
            QVERIFY(!out.ok);
            QCOMPARE(out.errorCode, QStringLiteral("error"));
        }
        // Without a remote, plain git fetches nothing and says nothing; a confirmed fetch that
        // would do nothing is refused, naming why.
        const SafeGitOutcome fetched = SafeGitRunner::execute(SafeGitAction::fetch(), repo.path(), {fx.root()});
        QVERIFY(!fetched.ok);
        QCOMPARE(fetched.errorCode, QStringLiteral("error"));
        QCOMPARE(fetched.hint, QStringLiteral("fatal: 'origin' does not appear to be a git repository: no remote "
                                              "'origin' is configured"));
        QVERIFY2(!QFile::exists(marker), qPrintable(readFile(marker)));
        QCOMPARE(planted.tryGit({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                                 QStringLiteral("main")}),
                 1);
    }

    void uploadPackOfTheRepositoryWouldRunUnderPlainGit()
    {
        GitFixture fx;
        const Hostile h = makeHostile(fx);
        h.publish(QStringLiteral("lazy.txt"), "from elsewhere\n");
        // The program echoes its input back; given none, it ends at once instead of leaving the
        // fetch waiting on a pipe that stays open.
        h.configure(QStringLiteral("remote.origin.uploadpack"),
                    h.program + QStringLiteral(" upload-pack </dev/null; git-upload-pack"));
        QFile::remove(h.marker);
        h.repo.tryGit({QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("fetch"),
                       QStringLiteral("-q")});
        QVERIFY(readFile(h.marker).contains(QLatin1String("upload-pack")));
    }
};

TARNWICK_TEST(AgentGitHostileRepositoryTest)

#include "AgentGitHostileRepositoryTest.moc"
