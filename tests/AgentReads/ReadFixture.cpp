#include "ReadFixture.h"

#include "RecordJson.h"
#include "Util/DateHelpers.h"

#include <QFile>
#include <QLocale>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ReadFixture {

using RecordJson::at;

QDateTime now()
{
    return at("2026-03-04T10:00:00Z");
}

QDateTime Served::tick()
{
    return now().addMSecs(++m_readings);
}

namespace {

RepoConfig repo(const char* id, const char* name, const char* path)
{
    RepoConfig r;
    r.id = QString::fromUtf8(id);
    r.name = QString::fromUtf8(name);
    r.localPath = QString::fromUtf8(path);
    r.addedAt = at("2026-01-01T00:00:00Z");
    return r;
}

AppConfig configuration()
{
    AppConfig config;
    config.scanFolders = {QStringLiteral("/w")};
    config.scanIntervalMinutes = 15;
    config.dailyReviewTime = QStringLiteral("18:00");
    config.theme = AppConfig::ThemePref::dark;
    config.mapping.defaultCloneFolder = QStringLiteral("/w/clones");
    config.agent.enabled = true;
    config.agent.permissionLevel = AgentPermissionLevel::readOnly;
    config.agent.allowedRoots = {QStringLiteral("/w")};
    config.agent.autoApproveConfidenceThreshold = 90;
    config.agent.socketPath = QStringLiteral("/run/secret.sock");
    config.ai.ollamaBaseURL = QStringLiteral("http://127.0.0.1:1/never-shown");

    RepoConfig alpha = repo("r-alpha", "alpha", "/w/alpha");
    alpha.displayName = QStringLiteral("Alpha App");
    alpha.remoteURL = QStringLiteral("https://github.com/acme/alpha-old.git");
    alpha.category = QStringLiteral("web");
    alpha.priority = RepoConfig::Priority::high;
    alpha.aliases = {QStringLiteral("a1"), QStringLiteral("al")};
    RepoConfig beta = repo("r-beta", "beta", "/w/beta");
    beta.trackingEnabled = false;
    RepoConfig gamma = repo("r-gamma", "gamma", "/w/gamma");
    gamma.displayName = QString();
    gamma.remoteURL = QString();
    RepoConfig copy = repo("r-copy", "alpha-copy", "/w/alpha-copy");
    config.repositories = {alpha, beta, gamma, copy};
    return config;
}

} // namespace

Served::Served(Bare)
{
    store.load();
    env.config = configuration();
}

std::unique_ptr<Served> Served::empty()
{
    return std::unique_ptr<Served>(new Served(Bare{}));
}

Served::Served()
    : Served(Bare{})
{
    RepoSnapshot alpha;
    alpha.repoID = QStringLiteral("r-alpha");
    alpha.capturedAt = at("2026-03-04T09:00:00Z");
    alpha.branch = QStringLiteral("main");
    alpha.remoteURL = QStringLiteral("git@github.com:acme/alpha.git");
    alpha.hasUpstream = true;
    alpha.files = {1, 0, 2, 0, 0};
    alpha.ahead = 2;
    alpha.commitsToday = 1;
    alpha.lastCommitSha = QStringLiteral("c0ffee1");
    alpha.lastCommitMessage = QStringLiteral("Fix \"quoted\" parser");
    alpha.lastCommitAt = at("2026-03-04T08:00:00Z");
    store.upsertSnapshot(alpha);

    RepoSnapshot copy;
    copy.repoID = QStringLiteral("r-copy");
    copy.capturedAt = at("2026-03-04T09:00:00Z");
    copy.branch = QStringLiteral("dev");
    copy.remoteURL = QStringLiteral("https://github.com/Acme/Alpha");
    copy.files.deleted = 1; // dirty through a deletion alone
    copy.lastCommitAt = at("2026-03-02T12:00:00Z");
    store.upsertSnapshot(copy);

    RepoSnapshot gamma;
    gamma.repoID = QStringLiteral("r-gamma");
    gamma.capturedAt = at("2026-03-04T09:00:00Z");
    gamma.branch = QStringLiteral("main");
    gamma.remoteURL = QString(); // an empty scanned URL hides nothing
    gamma.error = QStringLiteral("not a git repository");
    store.upsertSnapshot(gamma);

    CommitRecord today;
    today.repoID = QStringLiteral("r-alpha");
    today.sha = today.shortSha = QStringLiteral("c0ffee1");
    today.message = QStringLiteral("Fix parser");
    today.authorName = QStringLiteral("Dev");
    today.authorEmail = QStringLiteral("dev@example.org");
    today.committedAt = at("2026-03-04T08:00:00Z");
    today.branch = QStringLiteral("main");
    CommitRecord yesterday = today;
    yesterday.sha = yesterday.shortSha = QStringLiteral("beef002");
    yesterday.committedAt = at("2026-03-03T22:30:00Z"); // 23:30 in Berlin: still the 3rd
    store.upsertCommits({today, yesterday});

    WorkSession session;
    session.repoID = QStringLiteral("r-alpha");
    session.startedAt = at("2026-03-04T07:30:00Z");
    session.endedAt = at("2026-03-04T08:30:00Z");
    session.estimatedSeconds = 3600;
    store.upsertSessions({session});

    for (const auto& [repoID, day, commits, seconds] :
         {std::tuple{"r-alpha", "2026-03-02", 3, 1800}, std::tuple{"r-alpha", "2026-03-04", 1, 3600},
          std::tuple{"r-copy", "2026-03-03", 2, 600}, std::tuple{"r-alpha", "2026-03-09", 9, 9000}}) {
        DayActivity activity;
        activity.repoID = QString::fromUtf8(repoID);
        activity.dateKey = QString::fromUtf8(day);
        activity.commitCount = commits;
        activity.estimatedSeconds = seconds;
        store.upsertDayActivity(activity);
    }

    const auto account = [](const char* id, const char* displayName, const char* username) {
        GitHubAccount a;
        a.id = QString::fromUtf8(id);
        a.displayName = QString::fromUtf8(displayName);
        a.username = QString::fromUtf8(username);
        return a;
    };
    GitHubAccount beta = account("acct-1", "beta", "octo");
    beta.keychainRef = QStringLiteral("keychain-ref-never-shown");
    beta.avatarURL = QStringLiteral("https://avatars.example/never-shown");
    beta.status = GitHubAccount::Status::connected;
    beta.lastSyncAt = at("2026-03-04T06:00:00Z");
    GitHubAccount upper = account("acct-2", "Alpha", "alpha-user");
    upper.authType = GitHubAccount::AuthType::ghCLI;
    GitHubAccount lower = account("acct-3", "alpha", "");
    lower.syncEnabled = false;
    lower.status = GitHubAccount::Status::tokenInvalid;
    for (const GitHubAccount& account : {beta, upper, lower})
        store.upsertAccount(account);

    const auto remote = [](const char* account, const char* owner, const char* name) {
        RemoteRepository r;
        r.accountID = QString::fromUtf8(account);
        r.owner = QString::fromUtf8(owner);
        r.name = QString::fromUtf8(name);
        r.id = RemoteRepository::makeID(r.accountID, r.owner, r.name);
        r.fullName = r.owner + QLatin1Char('/') + r.name;
        r.htmlURL = QStringLiteral("https://github.com/") + r.fullName;
        r.defaultBranch = QStringLiteral("main");
        r.lastSyncedAt = at("2026-03-04T06:00:00Z");
        return r;
    };
    RemoteRepository alphaRemote = remote("acct-1", "acme", "alpha");
    alphaRemote.language = QStringLiteral("C++");
    alphaRemote.description = QStringLiteral("The alpha app");
    RemoteRepository unused = remote("acct-1", "acme", "unused");
    RemoteRepository tool = remote("acct-2", "other", "Tool");
    tool.isPrivate = true;
    tool.isArchived = true;
    store.replaceRemoteRepos(QStringLiteral("acct-1"), {alphaRemote, unused});
    store.replaceRemoteRepos(QStringLiteral("acct-2"), {tool});

    RepositoryMapping mapped{QStringLiteral("r-alpha"), QStringLiteral("r-alpha"), alphaRemote.id,
                             QStringLiteral("acct-1"), RepositoryMapping::Kind::mapped, 1.0, true,
                             at("2026-03-01T00:00:00Z")};
    RepositoryMapping localOnly{QStringLiteral("r-beta"), QStringLiteral("r-beta"), std::nullopt, std::nullopt,
                                RepositoryMapping::Kind::localOnly, 0.5, false, at("2026-03-01T00:00:00Z")};
    store.upsertMappings({mapped, localOnly});

    BranchRecord branch;
    branch.id = BranchRecord::makeId(QStringLiteral("r-alpha"), QStringLiteral("main"), true);
    branch.repoID = QStringLiteral("r-alpha");
    branch.name = QStringLiteral("main");
    branch.isLocal = true;
    branch.aheadCount = 2;
    store.replaceBranches(QStringLiteral("r-alpha"), {branch});

    SyncState needsPush;
    needsPush.id = QStringLiteral("r-alpha");
    needsPush.repoID = QStringLiteral("r-alpha");
    needsPush.remoteRepoID = alphaRemote.id;
    needsPush.status = SyncState::Status::needsPush;
    needsPush.localAhead = 2;
    needsPush.hasUpstream = true;
    SyncState synced;
    synced.id = QStringLiteral("r-copy");
    synced.repoID = QStringLiteral("r-copy");
    synced.status = SyncState::Status::synced;
    SyncState unknown;
    unknown.id = tool.id;
    unknown.remoteRepoID = tool.id;
    store.replaceSyncStates({needsPush, synced, unknown});

    ProjectHealthSnapshot alphaHealth{QStringLiteral("h1"), QStringLiteral("r-alpha"), 80, {QStringLiteral("Recent work")},
                                      {QStringLiteral("Unpushed commits"), QStringLiteral("Untracked files")},
                                      at("2026-03-04T09:00:00Z")};
    ProjectHealthSnapshot copyHealth{QStringLiteral("h2"), QStringLiteral("r-copy"), 95, {}, {},
                                     at("2026-03-04T09:00:00Z")};
    store.upsertHealth({alphaHealth, copyHealth});

    const auto proposal = [](const char* id, PendingProposal::Kind kind, const char* created) {
        PendingProposal p;
        p.id = QString::fromUtf8(id);
        p.kind = kind;
        p.title = QStringLiteral("Proposal ") + p.id;
        p.summary = QStringLiteral("Summary of ") + p.id;
        p.createdAt = at(created);
        return p;
    };
    PendingProposal mapPending = proposal("P-1", PendingProposal::Kind::mapping, "2026-03-04T09:10:00Z");
    mapPending.payloadJSON = QStringLiteral(R"({"localRepoId":"r-copy","remoteRepoId":"acct-1:acme/unused"})");
    mapPending.confidence = 80;
    mapPending.evidence = {QStringLiteral("same origin"), QStringLiteral("same README title")};
    mapPending.intendedTool = QStringLiteral("apply_repository_mapping");
    PendingProposal mapApproved = proposal("P-2", PendingProposal::Kind::mapping, "2026-03-04T09:20:00Z");
    mapApproved.payloadJSON = QStringLiteral(R"({"localRepoId":"r-gamma","remoteRepoId":"acct-1:acme/unused"})");
    mapApproved.confidence = 40;
    mapApproved.status = PendingProposal::Status::approved;
    mapApproved.confirmationToken = QString::fromUtf8(approvedToken);
    mapApproved.expiresAt = at("2026-03-04T09:35:00Z");
    mapApproved.intendedTool = QStringLiteral("apply_repository_mapping");
    PendingProposal mapRejected = proposal("P-3", PendingProposal::Kind::mapping, "2026-03-04T09:00:00Z");
    mapRejected.payloadJSON = QStringLiteral(R"({"remoteRepoId":"acct-1:acme/unused"})");
    mapRejected.status = PendingProposal::Status::rejected;
    PendingProposal settings = proposal("P-4", PendingProposal::Kind::settingsChange, "2026-03-04T09:30:00Z");
    settings.payloadJSON = QStringLiteral(R"({"field":"category","note":"acct-1:acme/unused"})");
    settings.confidence = 99;
    PendingProposal approvedNoToken = proposal("P-5", PendingProposal::Kind::safeGit, "2026-03-03T09:00:00Z");
    approvedNoToken.status = PendingProposal::Status::approved;
    for (const PendingProposal& p : {mapPending, mapApproved, mapRejected, settings, approvedNoToken})
        store.upsertProposal(p);

    AuditLogEntry older{QStringLiteral("A-1"), at("2026-03-04T08:00:00Z"), QStringLiteral("claude"),
                        QStringLiteral("list_accounts"), QString(), QStringLiteral("ok"), std::nullopt, std::nullopt,
                        std::nullopt};
    AuditLogEntry newer{QStringLiteral("A-2"), at("2026-03-04T09:40:00Z"), QStringLiteral("user"),
                        QStringLiteral("agent_review.confirm"), QStringLiteral("proposalId=P-2"),
                        QStringLiteral("ok"), QStringLiteral("confirmed"), QStringLiteral("P-2"), std::nullopt};
    store.appendAudit(older);
    store.appendAudit(newer);
    m_fixtureAudit = 2;
}

AgentResult Served::call(const QString& tool, const char* argsJSON)
{
    return service.handle(tool, argsJSON);
}

std::vector<AuditLogEntry> Served::newAudit() const
{
    std::vector<AuditLogEntry> all = store.auditEntries();
    std::reverse(all.begin(), all.end());
    std::vector<AuditLogEntry> added;
    for (const AuditLogEntry& entry : all)
        if (entry.id != QLatin1String("A-1") && entry.id != QLatin1String("A-2"))
            added.push_back(entry);
    return added;
}

QString canonical(const QString& json, bool unordered)
{
    nlohmann::json value = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (value.is_discarded())
        return QStringLiteral("<not JSON> ") + json;
    const auto sortItems = [](nlohmann::json& array) {
        std::sort(array.begin(), array.end(),
                  [](const nlohmann::json& a, const nlohmann::json& b) { return a.dump() < b.dump(); });
    };
    if (unordered && value.is_array())
        sortItems(value);
    if (unordered && value.is_object())
        for (auto& [key, member] : value.items())
            if (member.is_array())
                sortItems(member);
    return QString::fromStdString(value.dump());
}

QString expected(const QString& name, bool unordered)
{
    QFile file(qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/agent/reads/") + name +
               QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing expected file ") + name + QLatin1Char('>');
    QString text = QString::fromUtf8(file.readAll());
    for (int day = 1; day <= 7; ++day)
        text.replace(QStringLiteral("$weekday") + QString::number(day),
                     QLocale::system().dayName(day, QLocale::ShortFormat));
    return canonical(text, unordered);
}

} // namespace ReadFixture
