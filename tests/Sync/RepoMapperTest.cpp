#include "Sync/RepoMapper.h"

#include "TestRegistry.h"

#include <QTest>


namespace {

using Kind = RepositoryMapping::Kind;

const QDateTime createdAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

RepoConfig config(const QString& id, std::optional<QString> remoteURL = std::nullopt,
                  std::optional<QString> preferredAccountID = std::nullopt, bool tracking = true)
{
    RepoConfig c;
    c.id = id;
    c.name = id.section(u'/', -1);
    c.localPath = id;
    c.remoteURL = std::move(remoteURL);
    c.preferredAccountID = std::move(preferredAccountID);
    c.trackingEnabled = tracking;
    return c;
}

RepoSnapshot snapshot(const QString& repoID, std::optional<QString> remoteURL)
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.remoteURL = std::move(remoteURL);
    return s;
}

RemoteRepository mapperRemote(const QString& accountID, const QString& owner, const QString& name)
{
    RemoteRepository r;
    r.id = RemoteRepository::makeID(accountID, owner, name);
    r.accountID = accountID;
    r.owner = owner;
    r.name = name;
    r.fullName = owner + u'/' + name;
    return r;
}

// One mapping as "kind id local remote account confidence", absent fields as "-": a whole list
// compares in one readable line.
QString mapperLine(const RepositoryMapping& m)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(rawValue(m.kind), m.id, m.localRepoID.value_or(QStringLiteral("-")),
             m.remoteRepoID.value_or(QStringLiteral("-")), m.accountID.value_or(QStringLiteral("-")))
        .arg(m.confidence);
}

QStringList lines(const QList<RepositoryMapping>& mappings)
{
    QStringList result;
    for (const RepositoryMapping& m : mappings)
        result.append(mapperLine(m));
    return result;
}

RepositoryMapping confirmed(const QString& id, std::optional<QString> local, std::optional<QString> remoteID)
{
    RepositoryMapping m;
    m.id = id;
    m.localRepoID = std::move(local);
    m.remoteRepoID = std::move(remoteID);
    m.kind = Kind::mapped;
    m.confidence = 1.0;
    m.confirmedByUser = true;
    m.createdAt = createdAt;
    return m;
}

} // namespace

class RepoMapperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesRemoteURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<OwnerRepo>>("expected");
        const auto pair = [](const char* owner, const char* name) {
            return std::optional(OwnerRepo{QString::fromUtf8(owner), QString::fromUtf8(name)});
        };
        const std::optional<OwnerRepo> none;
        QTest::newRow("https, case kept, .git cut") << "https://github.com/Owner/Repo.git" << pair("Owner", "Repo");
        QTest::newRow("https without .git") << "https://github.com/owner/repo" << pair("owner", "repo");
        QTest::newRow("scp-like") << "git@github.com:owner/repo.git" << pair("owner", "repo");
        QTest::newRow("scp-like without user") << "github.com:owner/repo.git" << none;
        QTest::newRow("ssh scheme with port") << "ssh://git@github.com:22/owner/repo.git" << pair("owner", "repo");
        QTest::newRow("git scheme") << "git://github.com/owner/repo.git" << pair("owner", "repo");
        QTest::newRow("user and password dropped")
            << "https://user:s3cret@github.com/owner/repo.git" << pair("owner", "repo");
        QTest::newRow("token as user name dropped")
            << "https://ghp_abc123@github.com/owner/repo" << pair("owner", "repo");
        QTest::newRow("bare @ inside the password") << "https://u:p@ss@github.com/owner/repo" << pair("owner", "repo");
        QTest::newRow("host in capitals") << "https://GitHub.COM/owner/repo" << pair("owner", "repo");
        QTest::newRow("scp-like host in capitals") << "git@GITHUB.com:owner/repo" << pair("owner", "repo");
        QTest::newRow("other host") << "https://gitlab.com/owner/repo.git" << none;
        QTest::newRow("other host, scp-like") << "git@gitlab.com:owner/repo.git" << none;
        QTest::newRow("look-alike host") << "https://github.com.example.org/owner/repo" << none;
        QTest::newRow("bare host") << "github.com/owner/repo" << pair("owner", "repo");
        QTest::newRow("bare host in capitals") << "GITHUB.COM/owner/repo.git" << pair("owner", "repo");
        QTest::newRow("one path piece") << "https://github.com/owner" << none;
        QTest::newRow("empty name after .git") << "https://github.com/owner/.git" << none;
        QTest::newRow("trailing slash") << "https://github.com/owner/repo/" << pair("owner", "repo");
        QTest::newRow("deeper path") << "https://github.com/owner/repo/tree/main" << pair("owner", "repo");
        QTest::newRow("doubled slashes") << "https://github.com//owner//repo" << pair("owner", "repo");
        QTest::newRow(".GIT in capitals kept") << "https://github.com/owner/repo.GIT" << pair("owner", "repo.GIT");
        QTest::newRow("surrounding blanks") << "  \t https://github.com/owner/repo.git \n" << pair("owner", "repo");
        QTest::newRow("only blanks") << " \n\t " << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("scheme without path") << "https://github.com" << none;
        QTest::newRow("no slash at all") << "github.com" << none;
        // An "@" after the host belongs to the path; it must not make another host's URL GitHub's.
        QTest::newRow("@ in the path of another host") << "https://example.org/@github.com/owner/repo" << none;
        QTest::newRow("@ in the path") << "https://github.com/owner/repo@x" << pair("owner", "repo@x");
        // git's URL reader ends the host at "?": the GitHub host after the "@" is not where it goes.
        QTest::newRow("@ in the query") << "https://example.org?@github.com/owner/repo" << none;
        QTest::newRow("percent escapes in the host") << "https://githu%62.com/owner/repo" << pair("owner", "repo");
    }
    void parsesRemoteURLs()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<OwnerRepo>, expected);
        const std::optional<OwnerRepo> parsed = RepoMapper::ownerRepo(url);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(parsed->owner, expected->owner);
            QCOMPARE(parsed->name, expected->name);
        }
    }

    void credentialsAreStrippedFromURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user and password") << "https://user:s3cret@github.com/o/r.git"
                                           << "https://github.com/o/r.git";
        QTest::newRow("token as user name") << "https://ghp_abc@github.com/o/r"
                                            << "https://github.com/o/r";
        QTest::newRow("bare @ inside the password") << "https://u:p@ss@github.com/o/r"
                                                    << "https://github.com/o/r";
        QTest::newRow("http with port") << "http://u:p@host.example:8080/o/r"
                                        << "http://host.example:8080/o/r";
        QTest::newRow("ssh login kept") << "ssh://git@github.com:22/o/r.git"
                                        << "ssh://git@github.com:22/o/r.git";
        QTest::newRow("ssh password dropped") << "ssh://git:pw@github.com/o/r.git"
                                              << "ssh://git@github.com/o/r.git";
        QTest::newRow("scp-like untouched") << "git@github.com:o/r.git"
                                            << "git@github.com:o/r.git";
        QTest::newRow("no user information") << "https://github.com/o/r@x"
                                             << "https://github.com/o/r@x";
        QTest::newRow("no path") << "https://tok@github.com"
                                 << "https://github.com";
        QTest::newRow("not a URL") << "/srv/git/r.git"
                                   << "/srv/git/r.git";
        QTest::newRow("query values masked") << "https://github.com/o/r?access_token=s3cret&x"
                                             << "https://github.com/o/r?access_token=***&***";
        QTest::newRow("an @ in the query is no user information") << "https://h.example:8080?@github.com/o/r"
                                                                  << "https://h.example:8080?***";
    }
    void credentialsAreStrippedFromURLs()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const QString stripped = RepoMapper::withoutCredentials(url);
        QCOMPARE(stripped, expected);
        // Stripping never changes which repository a URL names.
        QCOMPARE(RepoMapper::ownerRepo(stripped).has_value(), RepoMapper::ownerRepo(url).has_value());
    }

    void mapsTrackedRepositories_data()
    {
        QTest::addColumn<QList<RepoConfig>>("configs");
        QTest::addColumn<QList<RepoSnapshot>>("snapshots");
        QTest::addColumn<QList<RemoteRepository>>("remotes");
        QTest::addColumn<QStringList>("expected");

        const RemoteRepository meTool = mapperRemote(QStringLiteral("A1"), QStringLiteral("me"), QStringLiteral("tool"));
        const RemoteRepository workTool = mapperRemote(QStringLiteral("A2"), QStringLiteral("me"), QStringLiteral("tool"));
        const RemoteRepository other = mapperRemote(QStringLiteral("A1"), QStringLiteral("me"), QStringLiteral("other"));

        QTest::newRow("no snapshot, no configured URL: local only")
            << QList{config(QStringLiteral("/r/a"))} << QList<RepoSnapshot>{} << QList<RemoteRepository>{}
            << QStringList{QStringLiteral("localOnly /r/a /r/a - - 1")};
        QTest::newRow("snapshot without URL falls back to the configured one")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/tool.git"))}
            << QList{snapshot(QStringLiteral("/r/a"), std::nullopt)} << QList{meTool}
            << QStringList{QStringLiteral("mapped /r/a /r/a A1:me/tool A1 1")};
        QTest::newRow("snapshot URL wins over the configured one")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/other.git"))}
            << QList{snapshot(QStringLiteral("/r/a"), QStringLiteral("https://github.com/ME/Tool.git"))}
            << QList{meTool, other}
            << QStringList{QStringLiteral("mapped /r/a /r/a A1:me/tool A1 1"),
                           QStringLiteral("remoteOnly A1:me/other - A1:me/other A1 1")};
        QTest::newRow("first snapshot of a repoID wins")
            << QList{config(QStringLiteral("/r/a"))}
            << QList{snapshot(QStringLiteral("/r/a"), QStringLiteral("https://github.com/me/tool")),
                     snapshot(QStringLiteral("/r/a"), QStringLiteral("https://github.com/me/other"))}
            << QList{meTool} << QStringList{QStringLiteral("mapped /r/a /r/a A1:me/tool A1 1")};
        QTest::newRow("URL on another host: local only")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("https://gitlab.com/me/tool.git"))}
            << QList<RepoSnapshot>{} << QList{meTool}
            << QStringList{QStringLiteral("localOnly /r/a /r/a - - 1"),
                           QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("two accounts: the preferred one")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/tool.git"), QStringLiteral("A2"))}
            << QList<RepoSnapshot>{} << QList{meTool, workTool}
            << QStringList{QStringLiteral("mapped /r/a /r/a A2:me/tool A2 1"),
                           QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("two accounts, no preference: the first listed")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/tool.git"))}
            << QList<RepoSnapshot>{} << QList{workTool, meTool}
            << QStringList{QStringLiteral("mapped /r/a /r/a A2:me/tool A2 1"),
                           QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("preferred account lists none: the first listed")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/tool.git"), QStringLiteral("A9"))}
            << QList<RepoSnapshot>{} << QList{meTool, workTool}
            << QStringList{QStringLiteral("mapped /r/a /r/a A1:me/tool A1 1"),
                           QStringLiteral("remoteOnly A2:me/tool - A2:me/tool A2 1")};
        QTest::newRow("same name under another owner: account mismatch")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("https://github.com/someone/tool"))}
            << QList<RepoSnapshot>{} << QList{meTool}
            << QStringList{QStringLiteral("accountMismatch /r/a /r/a - - 0"),
                           QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("nobody lists it: remote inaccessible")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("https://github.com/someone/secret"))}
            << QList<RepoSnapshot>{} << QList{meTool}
            << QStringList{QStringLiteral("remoteInaccessible /r/a /r/a - - 0"),
                           QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("tracking off: no mapping, its remote stays remote-only")
            << QList{config(QStringLiteral("/r/a"), QStringLiteral("git@github.com:me/tool.git"), std::nullopt, false)}
            << QList<RepoSnapshot>{} << QList{meTool}
            << QStringList{QStringLiteral("remoteOnly A1:me/tool - A1:me/tool A1 1")};
        QTest::newRow("two clones of one remote: both mapped, claimed once")
            << QList{config(QStringLiteral("/r/b"), QStringLiteral("git@github.com:me/tool.git")),
                     config(QStringLiteral("/r/a"), QStringLiteral("https://github.com/me/tool"))}
            << QList<RepoSnapshot>{} << QList{meTool, other}
            << QStringList{QStringLiteral("mapped /r/b /r/b A1:me/tool A1 1"),
                           QStringLiteral("mapped /r/a /r/a A1:me/tool A1 1"),
                           QStringLiteral("remoteOnly A1:me/other - A1:me/other A1 1")};
    }
    void mapsTrackedRepositories()
    {
        QFETCH(QList<RepoConfig>, configs);
        QFETCH(QList<RepoSnapshot>, snapshots);
        QFETCH(QList<RemoteRepository>, remotes);
        QFETCH(QStringList, expected);
        const QList<RepositoryMapping> mappings = RepoMapper::map(configs, snapshots, remotes, createdAt);
        QCOMPARE(lines(mappings), expected);
        for (const RepositoryMapping& m : mappings) {
            QCOMPARE(m.createdAt, createdAt);
            QVERIFY(!m.confirmedByUser);
        }
    }

    void confirmedMappingsWin_data()
    {
        QTest::addColumn<QList<RepositoryMapping>>("confirmedList");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no confirmed mappings: automatic unchanged")
            << QList<RepositoryMapping>{}
            << QStringList{QStringLiteral("localOnly /r/a /r/a - - 1"), QStringLiteral("mapped /r/b /r/b A1:me/b A1 1"),
                           QStringLiteral("remoteOnly A1:me/r - A1:me/r A1 1")};
        QTest::newRow("A confirmed to R displaces both their automatic mappings")
            << QList{confirmed(QStringLiteral("/r/a"), QStringLiteral("/r/a"), QStringLiteral("A1:me/r"))}
            << QStringList{QStringLiteral("mapped /r/a /r/a A1:me/r - 1"),
                           QStringLiteral("mapped /r/b /r/b A1:me/b A1 1")};
        QTest::newRow("same id displaces whatever its kind")
            << QList{confirmed(QStringLiteral("A1:me/r"), std::nullopt, std::nullopt)}
            << QStringList{QStringLiteral("mapped A1:me/r - - - 1"), QStringLiteral("localOnly /r/a /r/a - - 1"),
                           QStringLiteral("mapped /r/b /r/b A1:me/b A1 1")};
        QTest::newRow("a confirmed remote displaces the clone mapped to it")
            << QList{confirmed(QStringLiteral("/r/z"), QStringLiteral("/r/z"), QStringLiteral("A1:me/b"))}
            << QStringList{QStringLiteral("mapped /r/z /r/z A1:me/b - 1"), QStringLiteral("localOnly /r/a /r/a - - 1"),
                           QStringLiteral("remoteOnly A1:me/r - A1:me/r A1 1")};
    }
    void confirmedMappingsWin()
    {
        QFETCH(QList<RepositoryMapping>, confirmedList);
        QFETCH(QStringList, expected);
        const QList<RepositoryMapping> automatic = RepoMapper::map(
            {config(QStringLiteral("/r/a")), config(QStringLiteral("/r/b"), QStringLiteral("git@github.com:me/b"))}, {},
            {mapperRemote(QStringLiteral("A1"), QStringLiteral("me"), QStringLiteral("b")),
             mapperRemote(QStringLiteral("A1"), QStringLiteral("me"), QStringLiteral("r"))},
            createdAt);
        QCOMPARE(lines(RepoMapper::reconcile(automatic, confirmedList)), expected);
    }

    void reconcileWithoutAutomaticGivesConfirmed()
    {
        const QList confirmedList{confirmed(QStringLiteral("/r/a"), QStringLiteral("/r/a"), QStringLiteral("A1:me/r"))};
        QCOMPARE(lines(RepoMapper::reconcile({}, confirmedList)), lines(confirmedList));
    }
};

TARNWICK_TEST(RepoMapperTest)
#include "RepoMapperTest.moc"
