/*
 * Runs an agent service over a store in a temporary folder, an in-memory environment and a clock
 * that never moves, and supplies helpers to build records, compare replies with fixture files and
 * mask generated ids. The Harness constructor passes the same fixedNow lambda to store and
 * service, loads the store, creates the roots folder and turns the agent on. Tests then go through
 * result, which sends the arguments to AgentService::handle as JSON text. call flattens that reply
 * to one string, and confirmedResult approves the single pending proposal and repeats the call
 * with its token.
 */
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace ToolHarness {

QDateTime fixedNow()
{
    // The store and the service both read this value through lambdas, so timestamps in replies
    // never change between runs.
    return QDateTime(QDate(2025, 3, 12), QTime(9, 0), Qt::UTC);
}

bool FakeEnv::applyConfigChange(ConfigChange change)
{
    // A failing save leaves the config untouched and the counter unchanged, so a test can check
    // that nothing was applied.
    if (saveFails)
        return false;
    change(config);
    ++changes;
    return true;
}

// The initializers use dir.filePath, which works only because dir is declared before store and
// service in Harness.
Harness::Harness(AgentPermissionLevel level)
    : store(dir.filePath(QStringLiteral("store")), [] { return fixedNow(); })
    , service(
          store, env, [] { return fixedNow(); }, dir.filePath(QStringLiteral("reports")))
{
    store.load();
    QDir().mkpath(rootsDir());
    env.config.agent.enabled = true;
    env.config.agent.permissionLevel = level;
    // The roots folder created above is the only allowed root.
    env.config.agent.allowedRoots = {rootsDir()};
}

AgentResult Harness::result(const QString& tool, const nlohmann::json& args)
{
    // With the default argument, an empty object, the tool receives "{}".
    return service.handle(tool, args.dump());
}

AgentResult Harness::confirmedResult(const QString& tool, nlohmann::json args)
{
    const AgentResult first = result(tool, args);
    // Only confirmation_required starts the approval path; a success or any other error is
    // returned unchanged.
    if (first.errorCode.value_or(QString()) != QLatin1String("confirmation_required"))
        return first;
    const std::vector<PendingProposal> pending = store.proposals(PendingProposal::Status::pending);
    // With no pending proposal or several, the first reply is returned so the test's comparison
    // fails rather than approving the wrong proposal.
    if (pending.size() != 1) {
        qWarning("expected one pending proposal, found %d", int(pending.size()));
        return first;
    }
    // A proposal with id "abc" gets the token "tok-abc", valid until 900 seconds after the fixed
    // time.
    const QString token = QStringLiteral("tok-") + pending.front().id;
    if (!store.approveProposal(pending.front().id, token, fixedNow().addSecs(900)))
        qWarning("the proposal could not be approved");
    args["confirmationToken"] = token.toStdString();
    return result(tool, args);
}

QString Harness::call(const QString& tool, const nlohmann::json& args)
{
    const AgentResult r = result(tool, args);
    // A reply without a code or hint becomes empty strings in {"error":{"code":"","hint":""}}.
    if (r.ok)
        return r.json;
    nlohmann::json error = {{"error",
                             {{"code", r.errorCode.value_or(QString()).toStdString()},
                              {"hint", r.hint.value_or(QString()).toStdString()}}}};
    return QString::fromStdString(error.dump());
}

QString expected(const QString& name, const std::optional<QString>& actual)
{
    QString root = qEnvironmentVariable("TARNWICK_TEST_DATA");
    if (root.isEmpty())
        root = QStringLiteral(__FILE__).section(QLatin1Char('/'), 0, -3) + QStringLiteral("/fixtures");
    QFile file(root + QStringLiteral("/agent/") + name);
    // The line feed added here is stripped again below, so a written fixture reads back as exactly
    // `actual`.
    if (actual && qEnvironmentVariableIsSet("TARNWICK_WRITE_FIXTURES") && file.open(QIODevice::WriteOnly)) {
        file.write(actual->toUtf8() + '\n');
        file.close();
    }
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString normalized(QString text, const QList<std::pair<QString, QString>>& replacements)
{
    // Replacements apply in list order, before ids are masked.
    for (const auto& [from, to] : replacements)
        text.replace(from, to);
    // Only upper-case hex in the 8-4-4-4-12 shape matches, so lower-case ids stay as they are.
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    return text.replace(uuid, QStringLiteral("<id>"));
}

RepoConfig repo(const QString& id, const QString& name, const QString& localPath)
{
    RepoConfig r;
    r.id = id;
    r.name = name;
    r.localPath = localPath;
    // Thirty days before the fixed time.
    r.addedAt = fixedNow().addDays(-30);
    return r;
}

RemoteRepository remote(const QString& account, const QString& owner, const QString& name)
{
    RemoteRepository r;
    r.accountID = account;
    r.owner = owner;
    r.name = name;
    r.fullName = owner + QLatin1Char('/') + name;
    r.id = RemoteRepository::makeID(account, owner, name);
    r.htmlURL = QStringLiteral("https://github.com/") + r.fullName;
    r.cloneURL = r.htmlURL + QStringLiteral(".git");
    r.sshURL = QStringLiteral("git@github.com:") + r.fullName + QStringLiteral(".git");
    r.defaultBranch = QStringLiteral("main");
    return r;
}

RepoSnapshot snapshot(const QString& repoID, qint64 dirty, qint64 ahead, qint64 behind, bool upstream)
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = fixedNow();
    s.branch = QStringLiteral("main");
    // The dirty count goes to modified files only.
    s.files.modified = dirty;
    s.ahead = ahead;
    s.behind = behind;
    s.hasUpstream = upstream;
    return s;
}

} // namespace ToolHarness
