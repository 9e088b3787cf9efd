#include "EnvGuard.h"
#include "Git/GitRemoteURL.h"
#include "GitFixture.h"
#include "SilentServer.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "TlsGitServer.h"
#include "ToolHarness.h"

#include <QFile>
#include <QTest>

using namespace ToolHarness;

// A remote's URL is read once, as git reads it: the transport git picks, and the host and port it
// connects to. What the review names, what the checks judge and what replies and stored data keep
// all come from that one reading, so the review cannot name one place while git goes to another.
class RemoteURLReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachRemoteURLIsReadAsGitReadsIt_data()
    {
        QTest::addColumn<QString>("url");       // <origin> and <outside>: bare repositories of the fixture
        QTest::addColumn<QString>("transport"); // as git picks it
        QTest::addColumn<QString>("host");      // as git connects to it
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored"); // what replies and stored data keep
        QTest::addColumn<QString>("code");   // the refusal's code, or empty when the fetch is filed
        QTest::addColumn<QString>("text");   // the refusal's reason, or the review's remote
        const QString refusing = arg("refusing a confirmed git action: ");
        const auto row = [](const char* name, const QString& url, const char* transport, const QString& host,
                            const char* port, const QString& stored, const char* code, const QString& text) {
            QTest::newRow(name) << url << arg(transport) << host << arg(port) << stored << arg(code) << text;
        };

        // git hands the URL to libcurl, whose host ends at "?": not the host after the "@".
        row("query before an @", arg("https://127.0.0.1:4431?@127.0.0.2:4432/x.git"), "https", arg("127.0.0.1"), "4431",
            arg("https://127.0.0.1:4431?***"), "", arg("https://127.0.0.1:4431?***"));
        // libcurl sends no fragment, and git appends its paths inside it: git asks 127.0.0.1 for "/".
        row("fragment before an @", arg("https://127.0.0.1:4441#@127.0.0.2:4442/x.git"), "https", arg("127.0.0.1"),
            "4441", arg("https://127.0.0.1:4441#***"), "", arg("https://127.0.0.1:4441#***"));
        // Without "//" git reads "<host>:<path>" and runs ssh to the host "file".
        row("one slash after file:", arg("file:/srv/a.git"), "ssh", arg("file"), "", arg("file:/srv/a.git"), "",
            arg("file:/srv/a.git (ssh to the host file)"));
        // "::" past the start is part of the path: the host is checked, and mixes writing systems.
        row("helper marker past the start", QString::fromUtf8("https://g\u0456thub.com/me/work.git::x"), "https",
            QString::fromUtf8("g\u0456thub.com"), "", QString::fromUtf8("https://g\u0456thub.com/me/work.git::x"),
            "dangerous_blocked",
            refusing +
                arg("the remote's host mixes writing systems, so it may read as another host: "
                    "g<U+0456>thub.com, in ASCII xn--gthub-n2e.com (URL https://g<U+0456>thub.com/me/work.git::x)"));
        row("percent escapes in the host", arg("https://github.c%6Fm.evil.example/"), "https",
            arg("github.com.evil.example"), "", arg("https://github.c%6Fm.evil.example/"), "",
            arg("https://github.com.evil.example/"));
        row("an escaped invisible character in the host", arg("https://git%E2%80%8Bhub.com/me/work.git"), "https",
            QString::fromUtf8("git\u200Bhub.com"), "", arg("https://git%E2%80%8Bhub.com/me/work.git"),
            "dangerous_blocked",
            refusing + arg("the remote's URL holds control, invisible or text-direction characters: "
                           "https://github.com/me/work.git (git<U+200B>hub.com)"));
        row("a remote helper at the start", arg("ext::git-remote-evil"), "ext", QString(), "",
            arg("ext::git-remote-evil"), "dangerous_blocked",
            refusing + arg("the remote's URL is handed to the remote helper git-remote-ext, which a confirmed "
                           "action never starts: ext::git-remote-evil"));
        row("git's own helper named at the start", arg("https::https://me:pw@example.invalid/x.git"), "https",
            arg("example.invalid"), "", arg("https::https://example.invalid/x.git"), "dangerous_blocked",
            refusing + arg("the remote's URL is handed to the remote helper git-remote-https, which a confirmed "
                           "action never starts: https::https://example.invalid/x.git"));
        // Helpers named one after another are read in one pass: the first is the one git starts, and
        // no host is named when any of them is not git's own.
        row("helpers named one after another", arg("https::foo::https://me:pw@example.invalid/x.git"), "https",
            QString(), "", arg("https::foo::https://example.invalid/x.git"), "dangerous_blocked",
            refusing + arg("the remote's URL is handed to the remote helper git-remote-https, which a confirmed "
                           "action never starts: https::foo::https://example.invalid/x.git"));
        // Past the bound nothing of the URL is read, shown or stored: however it is made up.
        const QString tooLong = refusing + arg("the remote's URL is not read: it is longer than 4096 bytes");
        const QString notRead = arg("(a URL of more than 4096 bytes, not read)");
        row("helpers without end", arg("a::").repeated(20000) + arg("x"), "", QString(), "", notRead,
            "dangerous_blocked", tooLong);
        row("a byte past the bound", arg("https://me:pw@example.invalid/") + arg("x").repeated(4096 - 30 + 1), "",
            QString(), "", notRead, "dangerous_blocked", tooLong);
        row("scp-like", arg("git@github.com:me/x.git"), "ssh", arg("github.com"), "", arg("git@github.com:me/x.git"),
            "", arg("git@github.com:me/x.git"));
        row("ssh with a port", arg("ssh://user@host.example:2222/x"), "ssh", arg("host.example"), "2222",
            arg("ssh://user@host.example:2222/x"), "", arg("ssh://user@host.example:2222/x"));
        row("ssh decodes the whole URL", arg("ssh://git:pw@h%6Fst.example/x"), "ssh", arg("host.example"), "",
            arg("ssh://git@h%6Fst.example/x"), "", arg("ssh://git@host.example/x"));
        row("file URL", arg("file://<origin>"), "file", QString(), "", arg("file://<origin>"), "",
            arg("file://<origin>"));
        row("plain path", arg("<origin>"), "file", QString(), "", arg("<origin>"), "", arg("<origin>"));
        // git decodes a file:// URL: the folder it opens is the one the roots are checked against.
        row("escaped file URL outside the roots", arg("file://<outside-escaped>"), "file", QString(), "",
            arg("file://<outside-escaped>"), "not_in_allowed_root", arg("(file://<outside-escaped>) lies outside"));
        row("user and password", arg("https://me:pw@example.invalid/x.git"), "https", arg("example.invalid"), "",
            arg("https://example.invalid/x.git"), "", arg("https://example.invalid/x.git"));
        row("token in the query", arg("https://example.invalid/x.git?access_token=SECRET&v=2"), "https",
            arg("example.invalid"), "", arg("https://example.invalid/x.git?access_token=***&v=***"), "",
            arg("https://example.invalid/x.git?access_token=***&v=***"));
        row("a URL libcurl refuses", arg("https://me@pw@example.invalid/x.git"), "https", arg("example.invalid"), "",
            arg("https://example.invalid/x.git"), "dangerous_blocked",
            refusing + arg("git cannot reach the remote's URL as written, libcurl cannot read it (Bad hostname): "
                           "https://example.invalid/x.git"));
        row("plain http", arg("http://example.invalid/x.git"), "http", arg("example.invalid"), "",
            arg("http://example.invalid/x.git"), "dangerous_blocked",
            refusing + arg("the remote's URL uses the transport http, which a confirmed action does not use (it "
                           "uses https, ssh, git): http://example.invalid/x.git"));
    }

    void eachRemoteURLIsReadAsGitReadsIt()
    {
        QFETCH(QString, url);
        QFETCH(QString, transport);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, stored);
        QFETCH(QString, code);
        QFETCH(QString, text);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("inside/work"));
        const GitRepo outside = fx.initBare(arg("outside/vault.git"));
        // "v" written as %76: git opens vault.git, a check reading the text would look for "%76ault.git".
        QString escapedOutside = outside.path();
        escapedOutside.replace(arg("/vault.git"), arg("/%76ault.git"));
        for (QString* field : {&url, &stored, &text}) {
            field->replace(arg("<outside-escaped>"), escapedOutside);
            field->replace(arg("<outside>"), outside.path());
            field->replace(arg("<origin>"), t.origin.path());
        }

        const GitRemoteURL read = GitRemoteURL::parse(url);
        QCOMPARE(read.transport(), transport);
        QCOMPARE(read.host(), host);
        QCOMPARE(read.port(), port);
        QCOMPARE(read.withoutSecrets(), stored);

        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), url});
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.path(arg("inside")), t.origin.path()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};

        // Replies keep the stored form: a secret in the URL never reaches the agent.
        const QString remotes = h.call(arg("read_git_remote"), {{"path", t.clone.path().toStdString()}});
        const nlohmann::json reply = nlohmann::json::parse(remotes.toStdString(), nullptr, false);
        QVERIFY2(reply.contains("remotes") && reply["remotes"].size() == 1, qPrintable(remotes));
        QCOMPARE(QString::fromStdString(reply["remotes"][0].value("fetchURL", std::string())), stored);

        const AgentResult r = h.result(arg("git_fetch"), {{"repoId", "r1"}});
        if (!code.isEmpty()) {
            QCOMPARE(r.errorCode.value_or(QString()), code);
            QVERIFY2(code == QLatin1String("not_in_allowed_root") ? r.hint.value_or(QString()).contains(text)
                                                                  : r.hint.value_or(QString()) == text,
                     qPrintable(r.hint.value_or(QString())));
            QVERIFY(h.store.proposals().empty());
            return;
        }
        QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending.front().summary, arg("Fetches r1 from its remote. Remote: ") + text);
        for (const char* secret : {"SECRET", ":pw@", "127.0.0.2"})
            QVERIFY2(!pending.front().payloadJSON.contains(QLatin1String(secret)),
                     qPrintable(pending.front().payloadJSON));
    }

    // The review names the host and port git connects to, and a confirmed fetch connects there
    // and nowhere else.
    void theConfirmedFetchConnectsWhereTheReviewSays()
    {
        const SilentServer named(SilentServer::Mode::hangUp, "127.0.0.1");
        const SilentServer hidden(SilentServer::Mode::hangUp, "127.0.0.2");
        QVERIFY2(named.port() > 0 && hidden.port() > 0, "no listener on 127.0.0.1 and 127.0.0.2");
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const QString url = arg("https://127.0.0.1:%1?@127.0.0.2:%2/x.git").arg(named.port()).arg(hidden.port());
        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), url});

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult fetched = h.confirmedResult(arg("git_fetch"), {{"repoId", "r1"}});
        QCOMPARE(h.store.proposals().front().summary,
                 arg("Fetches r1 from its remote. Remote: https://127.0.0.1:%1?***").arg(named.port()));
        // The server hangs up: git fails, having connected to the reviewed host alone.
        QCOMPARE(fetched.errorCode.value_or(QString()), arg("error"));
        QVERIFY2(named.connections() > 0, qPrintable(fetched.hint.value_or(QString())));
        QCOMPARE(hidden.connections(), 0);
        // git's own words name the URL as the review does, never by the host after the "@".
        QVERIFY2(fetched.hint.value_or(QString()).contains(arg("https://127.0.0.1:%1?***").arg(named.port())),
                 qPrintable(*fetched.hint));
        QVERIFY2(!fetched.hint.value_or(QString()).contains(arg("127.0.0.2")), qPrintable(*fetched.hint));
    }

    // The server the review names answers with a redirect to another one: the confirmed push ends
    // there, saying why, and the other server hears nothing of it.
    void aConfirmedPushFollowsNoRedirect()
    {
        GitFixture fx;
        // The user's configuration names the certificate; a variable of the machine's would win over it.
        EnvGuard caInfo("GIT_SSL_CAINFO", std::nullopt);
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        // One certificate for both servers: a redirect that were followed would reach the other one.
        const QString tls = fx.mkdir(arg("tls"));
        TlsGitServer named(tls, t.origin.path(), "agent", "s3cret");
        TlsGitServer other(tls, t.origin.path(), "agent", "s3cret");
        QVERIFY2(named.failure().isEmpty(), qPrintable(named.failure()));
        QVERIFY2(other.failure().isEmpty(), qPrintable(other.failure()));
        named.redirectTo(other.url());
        QFile global(fx.home() + arg("/.gitconfig"));
        QVERIFY(global.open(QIODevice::Append));
        global.write("[http]\n\tsslCAInfo = " + QFile::encodeName(named.certificate()) + "\n");
        global.close();
        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), named.url()});
        t.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));

        // Plain git follows the redirect to the other server.
        t.clone.tryGit({arg("push"), arg("origin"), arg("main")});
        const int reachedBefore = other.served() + other.turnedAway();
        QVERIFY2(reachedBefore > 0, "plain git did not follow the redirect");
        const int redirectedBefore = named.redirected();

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult pushed = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}});
        QVERIFY2(!h.store.proposals().empty() && h.store.proposals().front().summary.contains(named.url()),
                 qPrintable(pushed.hint.value_or(QString())));
        QCOMPARE(pushed.errorCode.value_or(QString()), arg("error"));
        const QString hint = pushed.hint.value_or(QString());
        QVERIFY2(hint.contains(arg("The requested URL returned error: 301")), qPrintable(hint));
        QVERIFY2(hint.contains(arg("The server answered with a redirect to another address, and a confirmed action "
                                   "follows none")),
                 qPrintable(hint));
        QVERIFY(named.redirected() > redirectedBefore);
        QCOMPARE(other.served() + other.turnedAway(), reachedBefore);
    }
};

TARNWICK_TEST(RemoteURLReadingTest)

#include "RemoteURLReadingTest.moc"
