/*
 * Checks that what agents file through the socket stays bounded in size and count, and that
 * start-up clears only the temporary files an interrupted save leaves. Each slot starts a Served
 * instance, calls tools through the socket, then reads the Store directly to see what was kept:
 * proposals, their payloads and audit entries. touch writes placeholder files, scopeOf reads a
 * proposal's scope back from its JSON payload, and steppingClock gives readings one second apart
 * so that filing order is time order. Git slots use GitFixture repositories on disk, and the week
 * slot sets a week rule for its scope.
 */
#include "Agent/AgentService.h"
#include "Agent/StoredText.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "ScopedWeekRule.h"
#include "Services/Store.h"
#include "TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>

using namespace AgentSocketKit;

namespace {

// Reads scope from the stored payload. A payload that does not parse, or has no scope, yields an
// empty string.
QString scopeOf(const PendingProposal& proposal)
{
    const nlohmann::json payload = nlohmann::json::parse(proposal.payloadJSON.toStdString(), nullptr, false);
    return QString::fromStdString(payload.value("scope", ""));
}

// Creates or overwrites the file with placeholder content. A failed open is recorded by QVERIFY,
// which returns from this helper, not from the calling slot.
void touch(const QString& path, const QByteArray& content = "{\"token\":\"secret\"}")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A clock that moves on a second at every reading: the order of filing is the order of time.
AppEnvironment::Dependencies steppingClock()
{
    AppEnvironment::Dependencies dependencies;
    // The counter lives in a shared atomic, so every copy of the clock function shares it and
    // concurrent readings each get their own second. The first reading is 08:00:00 UTC and the
    // second is 08:00:01.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    dependencies.clock = [ticks] {
        return QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC).addSecs(ticks->fetch_add(1));
    };
    return dependencies;
}

} // namespace

// What agents make Tarnwick keep stays bounded, and what interrupted saves leave is cleared.
class AgentStoredDataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Files a cleanup proposal with an oversized scope twice. The stored scope must be cut to
    // StoredText::maxChars with the cut mark added, without splitting a character.
    void cleanupScopeIsCappedAndFiledEachTime()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::propose)));
        // 500 KB of a character outside the basic plane: a cut must not split one.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        // 125000 copies of the four-byte sequence make 500000 UTF-8 bytes and 250000 UTF-16 units,
        // far above the cap.
        const QString scope = face.repeated(125000);
        const nlohmann::json first =
            call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", scope.toStdString()}});
        QCOMPARE(first.value("ok", false), true);
        // Proposing the same again files a second proposal: no call is folded into another.
        const nlohmann::json again =
            call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", scope.toStdString()}});
        QCOMPARE(again.value("ok", false), true);
        QVERIFY(again["result"]["proposalId"] != first["result"]["proposalId"]);

        const std::vector<PendingProposal> pending = served.env->store().proposals(PendingProposal::Status::pending);
        QCOMPARE(pending.size(), std::size_t(2));
        const QString kept = scopeOf(pending.front());
        QVERIFY(kept.endsWith(StoredText::cutMark));
        QVERIFY(kept.size() <= StoredText::maxChars);
        const QString head = kept.chopped(StoredText::cutMark.size());
        // Each copy takes two UTF-16 units, so a head made only of whole copies equals
        // head.size()/2 copies. A cut inside a pair would break that equality.
        QCOMPARE(head, face.repeated(head.size() / 2));
        QVERIFY(pending.front().title.size() <= StoredText::maxChars);
        // Two 500 KB scopes could not fit in 128 KB, so this bound shows that the cut applies to
        // what is written to disk.
        QVERIFY(QFileInfo(served.storeDir() + QStringLiteral("/proposals.json")).size() < 128 * 1024);
    }

    // A flood of distinct proposals stops at the pending cap with an error; the proposals already
    // waiting, the user's own first, stay pending and nothing is expired to make room.
    void aFloodIsRefusedAtThePendingCap()
    {
        Served served;
        // The stepping clock gives every proposal its own filing time, so the user's settings
        // proposal is filed first.
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::applySettings), steppingClock()));
        const nlohmann::json own = call(served.socketPath(), QStringLiteral("propose_settings_change"),
                                        {{"changes", {{{"field", "dailyReviewTime"}, {"value", "18:30"}}}}});
        QCOMPARE(own.value("ok", false), true);
        // The loop starts at 1 because the settings proposal already takes one place. That fills
        // the store exactly to maxPendingProposals, each proposal with a distinct scope.
        for (qsizetype i = 1; i < AgentService::maxPendingProposals; ++i)
            QCOMPARE(call(served.socketPath(), QStringLiteral("propose_cleanup_plan"),
                          {{"scope", "scope " + std::to_string(i)}})
                         .value("ok", false),
                     true);
        Store& store = served.env->store();
        QCOMPARE(qsizetype(store.proposals(PendingProposal::Status::pending).size()),
                 AgentService::maxPendingProposals);

        // Past the cap every way of filing is refused, and says why.
        const nlohmann::json refused =
            call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", "one more"}});
        QCOMPARE(errorCode(refused), QStringLiteral("error"));
        QVERIFY2(errorMessage(refused).contains(QStringLiteral("Agent Review")), qPrintable(errorMessage(refused)));
        // A different tool is refused with the very same message as a filing past the cap.
        const nlohmann::json gated =
            call(served.socketPath(), QStringLiteral("set_daily_review_time"), {{"time", "07:00"}});
        QCOMPARE(errorCode(gated), QStringLiteral("error"));
        QCOMPARE(errorMessage(gated), errorMessage(refused));
        const nlohmann::json settings = call(served.socketPath(), QStringLiteral("propose_settings_change"),
                                             {{"changes", {{{"field", "dailyReviewTime"}, {"value", "19:00"}}}}});
        QCOMPARE(errorCode(settings), QStringLiteral("error"));

        QCOMPARE(qsizetype(store.proposals(PendingProposal::Status::pending).size()),
                 AgentService::maxPendingProposals);
        // No proposal was expired to make room, and the first one filed is still pending.
        QVERIFY(store.proposals(PendingProposal::Status::expired).empty());
        const QString ownID = QString::fromStdString(own["result"].value("proposalId", ""));
        QCOMPARE(store.proposal(ownID)->status, PendingProposal::Status::pending);
        // The latest audit entry records the refused attempt with status error.
        QCOMPARE(store.auditEntries(1).front().status, QStringLiteral("error"));

        // Once the user has decided on one, there is room again.
        store.rejectProposal(ownID);
        // Rejecting moves that proposal out of pending and frees one place, which the same cleanup
        // call now takes.
        QCOMPARE(call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", "one more"}})
                     .value("ok", false),
                 true);
    }

    // An over-long bound argument is refused as invalid_params before anything is filed, while a
    // normal branch reaches the confirmation step.
    void tooLongBoundArgumentsFileNothing()
    {
        GitFixture git;
        const GitRepo repo = git.init(QStringLiteral("work/app"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        // A push needs a remote and a commit to be put before the user at all.
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                  QStringLiteral("https://example.invalid/me/app.git")});
        // The repository is registered under the id app at its local path, so git_push can find it
        // by repoId.
        Served served;
        AppConfig config = Served::agentConfig(AgentPermissionLevel::safeGit);
        RepoConfig entry;
        entry.id = QStringLiteral("app");
        entry.name = QStringLiteral("app");
        entry.localPath = repo.path();
        entry.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(entry);
        QVERIFY(served.start(config));

        // A 20000-character branch name exceeds the bound and must leave the store without
        // proposals.
        const nlohmann::json reply = call(served.socketPath(), QStringLiteral("git_push"),
                                          {{"repoId", "app"}, {"branch", std::string(20000, 'b')}});
        QCOMPARE(errorCode(reply), QStringLiteral("invalid_params"));
        QVERIFY(served.env->store().proposals().empty());
        // Within the bound the usual confirmation is asked for.
        QCOMPARE(
            errorCode(call(served.socketPath(), QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "main"}})),
            QStringLiteral("confirmation_required"));
    }

    // Places save temporaries and look-alikes in the store folder and beside the config file
    // before start, then checks that start-up deletes only the first group.
    void leftoverSaveTemporariesAreClearedAtStart()
    {
        Served served;
        QDir().mkpath(served.storeDir());
        const QString store = served.storeDir() + QLatin1Char('/');
        // Each temporary is a dot, a prefix, a store or config file name, a six-character tag and
        // .tmp.
        const QStringList ours = {store + QStringLiteral(".tarnwick-proposals.json.Ab3dE9.tmp"),
                                  store + QStringLiteral(".tarnwick-commits.json.ZZZZZZ.tmp"),
                                  QFileInfo(served.configFile()).absolutePath() +
                                      QStringLiteral("/.tarnwick-config.json.q1w2e3.tmp")};
        // A user's own copies beside the files, whatever their names look like.
        const QStringList others = {store + QStringLiteral("proposals.json.Ab3dE9"),
                                    store + QStringLiteral("sessions.json.before"),
                                    store + QStringLiteral("journals.json.old123"),
                                    served.configFile() + QStringLiteral(".backup"),
                                    store + QStringLiteral(".tarnwick-notes.json.Ab3dE9.tmp"),
                                    store + QStringLiteral(".tarnwick-proposals.json.Ab3dE.tmp")};
        // The others stay: they lack the leading dot and .tmp, or name notes.json, or carry a
        // five-character tag.
        for (const QString& path : ours + others)
            touch(path);
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        for (const QString& path : ours)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString& path : others)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }

    // The allowed root is a symlink to the folder holding the clone. The mapping search must
    // follow it and report the clone's canonical path.
    void mappingSearchesARootReachedThroughALink()
    {
        GitFixture git;
        const GitRepo clone = git.init(QStringLiteral("real/app"));
        clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                   QStringLiteral("https://github.com/acme/app.git")});
        clone.commitFile(QStringLiteral("README.md"), "# App\n", QStringLiteral("Start"));
        const QString link = git.path(QStringLiteral("link"));
        QVERIFY(QFile::link(git.path(QStringLiteral("real")), link));

        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::propose, {link})));
        RemoteRepository remote;
        remote.accountID = QStringLiteral("acc");
        remote.owner = QStringLiteral("acme");
        remote.name = QStringLiteral("app");
        remote.fullName = QStringLiteral("acme/app");
        remote.id = RemoteRepository::makeID(remote.accountID, remote.owner, remote.name);
        remote.htmlURL = QStringLiteral("https://github.com/acme/app");
        remote.cloneURL = remote.htmlURL + QStringLiteral(".git");
        remote.sshURL = QStringLiteral("git@github.com:acme/app.git");
        remote.defaultBranch = QStringLiteral("main");
        // The remote repository is put straight into the store, so the tool has a remote with this
        // id to map.
        served.env->store().replaceRemoteRepos(remote.accountID, {remote});

        const nlohmann::json reply = call(served.socketPath(), QStringLiteral("propose_repository_mapping"),
                                          {{"remoteRepoId", remote.id.toStdString()}});
        QCOMPARE(reply.value("ok", false), true);
        const QString real = QFileInfo(clone.path()).canonicalFilePath();
        // Both the candidate path and the filed payload use the real path, not the one through the
        // link.
        QCOMPARE(QString::fromStdString(reply["result"]["candidates"][0].value("localPath", "")), real);
        const std::optional<PendingProposal> filed =
            served.env->store().proposal(QString::fromStdString(reply["result"].value("proposalId", "")));
        QVERIFY(filed);
        QVERIFY(filed->payloadJSON.contains(real));
    }

    // Each row pairs a date and a week rule with the expected key. The key names the
    // Monday-to-Sunday week holding the date, even when weeks are set to start on Sunday.
    void weeklySummaryOfASundayNamesTheWeekItLists_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("sundayFirst");
        QTest::addColumn<QString>("weekKey");
        QTest::newRow("Sunday, weeks from Sunday") << "2026-06-14" << true << "2026-W24";
        QTest::newRow("Monday, weeks from Sunday") << "2026-06-08" << true << "2026-W24";
        QTest::newRow("Sunday, ISO weeks") << "2026-06-14" << false << "2026-W24";
        // The week of 29 December 2025 is the first of 2026, not a second 2025-W01.
        QTest::newRow("week across the new year, ISO") << "2026-01-04" << false << "2026-W01";
        QTest::newRow("week across the new year, weeks from Sunday") << "2025-12-29" << true << "2026-W01";
        QTest::newRow("first week of 2025") << "2025-01-01" << false << "2025-W01";
        // 2020 has 53 ISO weeks; 1 January 2021 still belongs to the last of them.
        QTest::newRow("53rd week") << "2021-01-01" << false << "2020-W53";
    }

    void weeklySummaryOfASundayNamesTheWeekItLists()
    {
        QFETCH(QString, date);
        QFETCH(bool, sundayFirst);
        QFETCH(QString, weekKey);
        // The rule holds only for this row's scope.
        const ScopedWeekRule rule(sundayFirst ? WeekRule::unitedStates() : WeekRule::iso());
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const nlohmann::json reply =
            call(served.socketPath(), QStringLiteral("get_weekly_summary"), {{"date", date.toStdString()}});
        const nlohmann::json& result = reply["result"];
        QCOMPARE(QString::fromStdString(result.value("weekKey", "")), weekKey);
        QCOMPARE(result["perDay"].size(), std::size_t(7));
        // The days listed are the week the key names: its Monday and its Sunday.
        const QDate day = QDate::fromString(date, Qt::ISODate);
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday steps back six days and a
        // Monday stays put. perDay must run from that Monday to six days later.
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        QCOMPARE(QString::fromStdString(result["perDay"][0].value("dateKey", "")), monday.toString(Qt::ISODate));
        QCOMPARE(QString::fromStdString(result["perDay"][6].value("dateKey", "")),
                 monday.addDays(6).toString(Qt::ISODate));
    }
};

TARNWICK_TEST(AgentStoredDataTest)
#include "AgentStoredDataTest.moc"
