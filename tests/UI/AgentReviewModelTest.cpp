/*
 * Checks the agent review view model in two ways. Its static helpers are driven by data rows with
 * no environment: grouping and ordering, status pills, outcome and subject texts, local path
 * extraction, pretty payloads, visible hidden characters and the investigate prompt. Its load,
 * confirm and reject run against a harness environment whose store is the source of truth. The
 * local proposal() builder gives each proposal a title, summary and time derived from its id and
 * an HH:MM string. order() flattens grouped results into one string, so each ordering is a single
 * comparison.
 */
#include "UI/AgentReview/AgentReviewModel.h"

#include "TestRegistry.h"
#include "UiHarness.h"

#include <QTest>

namespace {

using ProposalKind = PendingProposal::Kind;
using Status = PendingProposal::Status;

// Builds a proposal titled "Title <id>" and summarised "Summary <id>", created at hhmm on one
// fixed UTC day. Rows then differ only in kind, status and time. hhmm must be "HH:MM", otherwise
// the ISO parse gives an invalid QDateTime.
PendingProposal proposal(const QString& id, ProposalKind kind, Status status, const QString& hhmm)
{
    PendingProposal p;
    p.id = id;
    p.kind = kind;
    p.status = status;
    p.title = QStringLiteral("Title ") + id;
    p.summary = QStringLiteral("Summary ") + id;
    p.createdAt = QDateTime::fromString(QStringLiteral("2026-03-20T") + hhmm + QStringLiteral(":00Z"), Qt::ISODate);
    return p;
}

// Renders groups as "groupId=id1,id2" joined by spaces. For example, a mapping group holding p
// then a gives "mapping=p,a". An empty vector gives the empty string, which the "none" row
// expects.
QString order(const std::vector<AgentReviewViewModel::Group>& groups)
{
    QStringList parts;
    for (const auto& g : groups) {
        QStringList ids;
        for (const PendingProposal& p : g.proposals)
            ids << p.id;
        parts << g.id() + QLatin1Char('=') + ids.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class AgentReviewModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows give proposals in input order and the expected grouping. Groups follow the kind enum's
    // order, not the input. Within a group, pending ones precede decided ones, each part is newest
    // first, and equal times keep the input order.
    void groupsByKindOrderWithPendingFirst_data()
    {
        QTest::addColumn<std::vector<PendingProposal>>("input");
        QTest::addColumn<QString>("expected");
        // cleanupPlan is listed first and is newer, yet its group comes after mapping, so kind
        // order outranks time.
        QTest::newRow("kinds in declaration order")
            << std::vector{proposal("c", ProposalKind::cleanupPlan, Status::pending, "10:00"),
                           proposal("m", ProposalKind::mapping, Status::pending, "09:00")}
            << "mapping=m cleanupPlan=c";
        // The approved proposal is an hour newer, yet it sorts after the pending one.
        QTest::newRow("pending before a newer decided one")
            << std::vector{proposal("a", ProposalKind::mapping, Status::approved, "10:00"),
                           proposal("p", ProposalKind::mapping, Status::pending, "09:00")}
            << "mapping=p,a";
        // Among pending ones, the 10:00 proposal precedes the 09:00 one.
        QTest::newRow("newer pending first")
            << std::vector{proposal("nine", ProposalKind::safeGit, Status::pending, "09:00"),
                           proposal("ten", ProposalKind::safeGit, Status::pending, "10:00")}
            << "safeGit=ten,nine";
        // With nothing pending, rejected and expired are not ranked by status: the 11:00 expired
        // one precedes the 08:00 rejected one.
        QTest::newRow("decided ones by time only")
            << std::vector{proposal("r", ProposalKind::recipe, Status::rejected, "08:00"),
                           proposal("e", ProposalKind::recipe, Status::expired, "11:00")}
            << "recipe=e,r";
        QTest::newRow("equal times keep the input order")
            << std::vector{proposal("x", ProposalKind::markIgnored, Status::pending, "09:00"),
                           proposal("y", ProposalKind::markIgnored, Status::pending, "09:00")}
            << "markIgnored=x,y";
        QTest::newRow("none") << std::vector<PendingProposal>{} << "";
    }

    // group() is static, so ordering is checked without building a model or environment.
    void groupsByKindOrderWithPendingFirst()
    {
        QFETCH(std::vector<PendingProposal>, input);
        QFETCH(QString, expected);
        QCOMPARE(order(AgentReviewViewModel::group(input)), expected);
    }

    // The store is the source: a load shows what it holds, confirming mints through the
    // environment (the store holds the very token whose prefix the feedback shows) and moves the
    // card behind the pending ones; a vanished proposal and a rejection say so.
    void confirmAndRejectThroughTheEnvironment()
    {
        // Each Env is an isolated environment; its store is seeded directly, and the model sees
        // the seeded proposals only after load().
        UiHarness::Env e;
        Store& store = e.env().store();
        store.upsertProposal(proposal("older", ProposalKind::mapping, Status::pending, "08:00"));
        store.upsertProposal(proposal("newer", ProposalKind::mapping, Status::pending, "09:00"));
        store.upsertProposal(proposal("other", ProposalKind::settingsChange, Status::pending, "07:00"));

        AgentReviewViewModel vm;
        // didLoad stays false until a load has completed.
        QVERIFY(!vm.didLoad());
        // waitDone hands the lambda a completion callback and reports whether it ran, so the
        // assertions below see the finished load.
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(e.env(), done); }));
        QVERIFY(vm.didLoad());
        // newer (09:00) precedes older (08:00) inside mapping; settingsChange comes after mapping
        // by kind order despite its earlier 07:00 time.
        QCOMPARE(order(vm.groups()), QStringLiteral("mapping=newer,older settingsChange=other"));
        QCOMPARE(vm.pendingCount(), 3);

        // Taken by value, since the confirm below reorders groups().
        const PendingProposal newer = vm.groups()[0].proposals[0];
        bool busyDuring = false;
        QVERIFY(UiHarness::waitDone([&](auto done) {
            vm.confirm(newer, e.env(), done);
            // Sampled inside the lambda, right after confirm starts and before the reply arrives,
            // so it shows the busy flag is set at once.
            busyDuring = vm.isBusy();
        }));
        QVERIFY(busyDuring);
        QVERIFY(!vm.isBusy());
        const std::optional<PendingProposal> stored = store.proposal(QStringLiteral("newer"));
        // The approval is read back from the store, not the model: status approved and a token
        // present.
        QVERIFY(stored && stored->status == Status::approved && stored->confirmationToken);
        // Feedback shows only the token's first 8 characters plus an ellipsis, and a 15-minute
        // validity; the next check proves the whole token never appears.
        QCOMPARE(vm.feedback().value(QStringLiteral("newer")), QStringLiteral("Approved — token issued (") +
                                                                   stored->confirmationToken->left(8) +
                                                                   QStringLiteral("…), valid 15 min."));
        QVERIFY(!vm.feedback().value(QStringLiteral("newer")).contains(*stored->confirmationToken));
        // After approval the card drops behind the still-pending older one in its group; the
        // model's count and the environment's count both fall from 3 to 2.
        QCOMPARE(order(vm.groups()), QStringLiteral("mapping=older,newer settingsChange=other"));
        QCOMPARE(vm.pendingCount(), 2);
        QCOMPARE(e.env().pendingProposalCount(), 2);

        // A second confirm of the same, no longer pending proposal mints nothing.
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.confirm(newer, e.env(), done); }));
        // The stale pending copy is confirmed again; the store refuses it and this message
        // replaces the approval message under the same id.
        QCOMPARE(vm.feedback().value(QStringLiteral("newer")),
                 QStringLiteral("Could not approve (proposal no longer available)."));
        // The stored token is unchanged, so nothing new was minted.
        QCOMPARE(store.proposal(QStringLiteral("newer"))->confirmationToken, stored->confirmationToken);

        // groups()[1].proposals[0] is "other", the only settingsChange card.
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.reject(vm.groups()[1].proposals[0], e.env(), done); }));
        QCOMPARE(vm.feedback().value(QStringLiteral("other")), QStringLiteral("Rejected."));
        QCOMPARE(store.proposal(QStringLiteral("other"))->status, Status::rejected);
        // Feedback is keyed by proposal id, so "newer" and "other" make two entries.
        QCOMPARE(vm.feedback().size(), 2);
        QCOMPARE(vm.pendingCount(), 1);

        // The trail holds both human decisions.
        QStringList tools;
        // Each audit entry becomes "tool:proposalId", an absent id giving an empty tail.
        for (const AuditLogEntry& entry : store.auditEntries())
            tools << entry.tool + QLatin1Char(':') + entry.proposalId.value_or(QString());
        tools.sort(); // the fixed clock gives both the same time
        QCOMPARE(tools, (QStringList{"agent_review.confirm:newer", "agent_review.reject:other"}));
    }

    // The model is deleted while its load and confirm are still in flight. The test passes only if
    // the late replies do not touch the freed model. The pending count reaching 0 within 20 s
    // shows the approval still reached the store.
    void modelGoneBeforeTheReplyIsHarmless()
    {
        UiHarness::Env e;
        e.env().store().upsertProposal(proposal("p", ProposalKind::mapping, Status::pending, "08:00"));
        auto* vm = new AgentReviewViewModel;
        // load and confirm are called without completion callbacks here.
        vm->load(e.env());
        // A freshly built proposal with the same fields as the stored one is confirmed, not a card
        // taken from the model.
        vm->confirm(proposal("p", ProposalKind::mapping, Status::pending, "08:00"), e.env());
        delete vm;
        QVERIFY(QTest::qWaitFor([&] { return e.env().pendingProposalCount() == 0; }, 20000));
    }

    // Once its token is spent, a card says what was applied and how the change ended, as the trail
    // tells it; the token's message is gone with the token.
    void appliedCardsSayHowTheChangeEnded()
    {
        UiHarness::Env e;
        Store& store = e.env().store();
        // Appends one git_push audit entry by the agent actor for a proposal. Its id joins the
        // proposal id and status, for example "A-refused-error", so each pair is distinct in the
        // store.
        const auto trail = [&](const char* id, const char* status, std::optional<QString> reason = std::nullopt) {
            AuditLogEntry entry;
            entry.id = QStringLiteral("A-") + QLatin1String(id) + QLatin1Char('-') + QLatin1String(status);
            entry.at = e.env().now();
            entry.actor = AuditLogEntry::agentActor;
            entry.tool = QStringLiteral("git_push");
            entry.status = QLatin1String(status);
            entry.proposalId = QLatin1String(id);
            entry.reason = reason;
            store.appendAudit(entry);
        };
        // Five safeGit proposals start pending. ok is confirmed through the model. refused,
        // running and unrecorded are approved straight in the store with known tokens valid 900 s.
        // waiting is never approved.
        for (const char* id : {"ok", "refused", "running", "unrecorded", "waiting"}) {
            PendingProposal p = proposal(QLatin1String(id), ProposalKind::safeGit, Status::pending, "08:00");
            p.intendedTool = QStringLiteral("git_push");
            p.payloadJSON = QStringLiteral(R"({"branch":"main","repoId":"r1"})");
            store.upsertProposal(p);
        }
        for (const char* id : {"refused", "running", "unrecorded"})
            QVERIFY(store.approveProposal(QLatin1String(id), QStringLiteral("tok-") + QLatin1String(id),
                                          e.env().now().addSecs(900)));
        AgentReviewViewModel vm;
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(e.env(), done); }));
        // Confirmed in the screen: its message offers the token while the proposal waits for it.
        const PendingProposal ok = *store.proposal(QStringLiteral("ok"));
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.confirm(ok, e.env(), done); }));
        // Right after confirm, ok's card carries the token message while the proposal waits for
        // the token to be used.
        QVERIFY(vm.card(*store.proposal(QStringLiteral("ok"))).feedback);
        // Spending each token marks its proposal applied in the store; the model learns of it only
        // on the reload below.
        QCOMPARE(store.consumeApprovedProposal(*store.proposal(QStringLiteral("ok"))->confirmationToken).kind,
                 Store::ConsumeResult::Case::ok);
        for (const char* id : {"refused", "running", "unrecorded"})
            QCOMPARE(store.consumeApprovedProposal(QStringLiteral("tok-") + QLatin1String(id)).kind,
                     Store::ConsumeResult::Case::ok);
        // Trails: ok has started then ok; refused has started then an error with a multi-line
        // reason; running has only started; unrecorded has nothing.
        trail("ok", "started");
        trail("ok", "ok");
        trail("refused", "started");
        trail("refused", "error", QStringLiteral("\n ! [rejected] main -> main (fetch first)\n"));
        trail("running", "started");
        // The reload picks up both the spent tokens and the trail entries.
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(e.env(), done); }));

        const auto cardOf = [&](const char* id) { return vm.card(*store.proposal(QLatin1String(id))); };
        // A started then ok trail reads as succeeded, and the call heading turns past tense.
        QCOMPARE(cardOf("ok").outcome, std::optional(ApplyOutcome::State::succeeded));
        QCOMPARE(cardOf("ok").outcomeText, QStringLiteral("Succeeded."));
        QCOMPARE(cardOf("ok").callHeading, QStringLiteral("What was applied"));
        // After the reload, ok's token message is gone because its token is spent.
        QVERIFY(!cardOf("ok").feedback);
        QCOMPARE(cardOf("ok").tool, std::optional(QStringLiteral("git_push")));
        // The reason's surrounding newlines and spaces are trimmed, leaving one line after
        // "Failed: ".
        QCOMPARE(cardOf("refused").outcomeText, QStringLiteral("Failed: ! [rejected] main -> main (fetch first)"));
        QCOMPARE(cardOf("running").outcomeText, QStringLiteral("Running — the change has not finished yet."));
        QCOMPARE(cardOf("unrecorded").outcomeText,
                 QStringLiteral("The token was used; the audit log holds no record of the change."));
        // With no trail record the outcome is empty, though the text still says the token was
        // used.
        QVERIFY(!cardOf("unrecorded").outcome);
        // The still-pending card keeps the future-tense heading and has no outcome text.
        QCOMPARE(cardOf("waiting").callHeading, QStringLiteral("What exactly will be applied"));
        QVERIFY(cardOf("waiting").outcomeText.isEmpty());
        QVERIFY(cardOf("waiting").pending);
        // The pill says how each ended; the stored status stays applied (the tokens are spent).
        using Pill = AgentReviewViewModel::Card::Pill;
        QCOMPARE(QList<Pill>({cardOf("ok").pill, cardOf("refused").pill, cardOf("running").pill,
                              cardOf("unrecorded").pill, cardOf("waiting").pill}),
                 (QList<Pill>{Pill::applied, Pill::failed, Pill::running, Pill::applied, Pill::pending}));
        // The pill shows the failure, but the stored status of refused is still applied.
        QCOMPARE(store.proposal(QStringLiteral("refused"))->status, Status::applied);
    }

    // The enum values travel as int columns and are cast back in the test function.
    void pillSaysHowTheChangeEnded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("outcome"); // -1: nothing recorded
        QTest::addColumn<int>("pill");
        using Pill = AgentReviewViewModel::Card::Pill;
        using State = ApplyOutcome::State;
        QTest::newRow("succeeded") << int(Status::applied) << int(State::succeeded) << int(Pill::applied);
        QTest::newRow("failed") << int(Status::applied) << int(State::failed) << int(Pill::failed);
        QTest::newRow("interrupted") << int(Status::applied) << int(State::interrupted) << int(Pill::interrupted);
        QTest::newRow("running") << int(Status::applied) << int(State::running) << int(Pill::running);
        // An applied proposal with no recorded outcome keeps the plain applied pill, as the
        // unrecorded card above does.
        QTest::newRow("no record") << int(Status::applied) << -1 << int(Pill::applied);
        // When nothing is recorded for an approved or expired proposal, the pill follows the
        // status alone.
        QTest::newRow("approved") << int(Status::approved) << -1 << int(Pill::approved);
        QTest::newRow("expired") << int(Status::expired) << -1 << int(Pill::expired);
    }

    void pillSaysHowTheChangeEnded()
    {
        QFETCH(int, status);
        QFETCH(int, outcome);
        QFETCH(int, pill);
        // A negative outcome maps to nullopt; any other int is cast to that State.
        const std::optional<ApplyOutcome::State> state =
            outcome < 0 ? std::nullopt : std::optional(ApplyOutcome::State(outcome));
        QCOMPARE(AgentReviewViewModel::pill(Status(status), state), AgentReviewViewModel::Card::Pill(pill));
    }

    void outcomeTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");
        QTest::newRow("interrupted") << int(ApplyOutcome::State::interrupted) << QString()
                                     << QStringLiteral("Interrupted — Tarnwick stopped before the change finished. "
                                                       "Check its result before asking for it again.");
        // A reason of only whitespace counts as none, so no colon or text follows "Failed".
        QTest::newRow("failed without a word")
            << int(ApplyOutcome::State::failed) << QStringLiteral(" \n") << QStringLiteral("Failed.");
        // Hidden characters in a reason are shown in the same ⟦U+XXXX⟧ form that visibleText uses.
        QTest::newRow("failed, hidden characters shown")
            << int(ApplyOutcome::State::failed) << QStringLiteral("fatal: \u202Eoops")
            << QStringLiteral("Failed: fatal: ⟦U+202E⟧oops");
    }

    void outcomeTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, reason);
        QFETCH(QString, expected);
        // Only state and reason are set; outcomeText is static and needs no model.
        ApplyOutcome outcome;
        outcome.state = ApplyOutcome::State(state);
        outcome.reason = reason;
        QCOMPARE(AgentReviewViewModel::outcomeText(outcome), expected);
    }

    // localPath reads the payload object's keys for the first string holding an absolute path.
    // Home-relative, relative, empty and non-string values are skipped. Any payload that is not a
    // JSON object yields nothing.
    void localPathTakesTheFirstAbsolutePath_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");
        // path holds a home-relative "~/" value, so localRepoId's /srv/a is taken.
        QTest::newRow("home-relative skipped") << R"({"path":"~/code/a","localRepoId":"/srv/a"})"
                                               << "/srv/a";
        // localPath holds a number, so the next key's string is used.
        QTest::newRow("number skipped") << R"({"localPath":7,"path":"/srv/b"})"
                                        << "/srv/b";
        // The payload lists localRepoID first, yet localPath's /a is chosen: the helper's own key
        // order decides, not the payload's.
        QTest::newRow("key order wins") << R"({"localRepoID":"/z","localPath":"/a"})"
                                        << "/a";
        QTest::newRow("empty string only") << R"({"localPath":""})"
                                           << "";
        QTest::newRow("relative") << R"({"path":"code/a"})"
                                  << "";
        // Empty, array, bare string and non-JSON payloads all give no path, compared here as the
        // empty string through value_or.
        QTest::newRow("empty payload") << ""
                                       << "";
        QTest::newRow("array") << R"(["/srv/a"])"
                               << "";
        QTest::newRow("bare string") << R"("/srv/a")"
                                     << "";
        QTest::newRow("not JSON") << "/srv/a"
                                  << "";
    }

    void localPathTakesTheFirstAbsolutePath()
    {
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        PendingProposal p = proposal("p", ProposalKind::mapping, Status::pending, "08:00");
        p.payloadJSON = payload;
        QCOMPARE(AgentReviewViewModel::localPath(p).value_or(QString()), expected);
    }

    // What a card's controls say they act on: a git call by its operation, repository, branch
    // and remote; a settings change with its values (two share a title); anything else by its
    // title; hidden characters shown as everywhere on the card.
    void subjectNamesWhatIsActedOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");
        const int git = int(ProposalKind::safeGit);
        // For git calls the subject is built from the payload. It takes the operation from the
        // tool, then the repository's last path component, then the branch and remote when
        // present.
        QTest::newRow("push") << git << "git_push" << "git push — /src/beta-service" << ""
                              << R"({"branch":"main","remoteURL":"https://example.invalid/b.git","repoId":"/src/beta-service"})"
                              << "push beta-service, branch main, to https://example.invalid/b.git";
        // The trailing slash is dropped before taking the last component; without remoteURL the
        // text ends "to its remote".
        QTest::newRow("push, folder with a trailing slash, no remote known")
            << git << "git_push" << "t" << "" << R"({"repoId":"/src/app/"})" << "push app, to its remote";
        QTest::newRow("set upstream") << git << "git_set_upstream_push" << "t" << ""
                                      << R"({"branch":"feature/x","remoteURL":"git@host:me/a.git","repoId":"/a"})"
                                      << "push and set the upstream of a, branch feature/x, to git@host:me/a.git";
        // A fetch reads "from" its remote rather than "to".
        QTest::newRow("fetch") << git << "git_fetch" << "t" << "" << R"({"remoteURL":"/srv/origin.git","repoId":"/w/a"})"
                               << "fetch a, from /srv/origin.git";
        // A repoId with no slash is used whole.
        QTest::newRow("pull") << git << "git_pull_ff_only" << "t" << "" << R"({"repoId":"site"})"
                              << "pull (fast-forward only) site, from its remote";
        QTest::newRow("hidden characters in the branch")
            << git << "git_push" << "t" << "" << QStringLiteral(R"({"branch":"ma\u202Ein","repoId":"/a"})")
            << QStringLiteral("push a, branch ma⟦U+202E⟧in, to its remote");
        // A settings change appends its summary after the title, so two changes with the same
        // title can be told apart.
        QTest::newRow("settings change") << int(ProposalKind::settingsChange) << "set_daily_review_time"
                                         << "Apply set_daily_review_time" << "time=07:45" << R"({"time":"07:45"})"
                                         << "Apply set_daily_review_time, time=07:45";
        // A mapping uses its title alone; the summary is not added.
        QTest::newRow("mapping") << int(ProposalKind::mapping) << "apply_repository_mapping" << "Map /a → me/a"
                                 << "Links local repo /a to remote me/a." << "{}" << "Map /a → me/a";
        // A git tool whose payload is not JSON falls back to the title.
        QTest::newRow("git tool named, payload not JSON")
            << git << "git_push" << "git push — x" << "" << "not json" << "git push — x";
    }

    void subjectNamesWhatIsActedOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, tool);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        PendingProposal p = proposal("p", ProposalKind(kind), Status::pending, "08:00");
        p.intendedTool = tool;
        p.title = title;
        p.summary = summary;
        p.payloadJSON = payload;
        QCOMPARE(AgentReviewViewModel::subject(p), expected);
        // controlName joins a control label and the subject with ": ", which gives each card
        // button's accessible name.
        QCOMPARE(AgentReviewViewModel::controlName(QStringLiteral("Reject"), expected),
                 QStringLiteral("Reject: ") + expected);
    }

    // A settings proposal's card names the setting and the repository in words, and, while the
    // change is still to come, shows the value in force beside the one proposed.
    void settingsCardSaysTheChangeInWords_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        const int pending = int(Status::pending);
        // The repository is named by its displayName when set (Alpha App), else by its name
        // (beta). The "now" value comes from the config built in the test function.
        QTest::newRow("category") << "set_repository_category"
                                  << R"({"repoId":"/code/alpha","value":"personal"})" << pending
                                  << "Change the category of Alpha App"
                                  << "Category now “work”, proposed “personal”.";
        // beta has no category, so its current value reads "none", unquoted.
        QTest::newRow("category, none set")
            << "set_repository_category"
            << R"({"repoId":"/code/beta","value":"personal"})" << pending << "Change the category of beta"
            << "Category now none, proposed “personal”.";
        QTest::newRow("priority") << "set_repository_priority"
                                  << R"({"repoId":"/code/alpha","value":"high"})" << pending
                                  << "Change the priority of Alpha App"
                                  << "Priority now “low”, proposed “high”.";
        QTest::newRow("tracking off") << "disable_repository_tracking"
                                      << R"({"repoId":"/code/beta"})" << pending << "Change the tracking of beta"
                                      << "Tracking now on, proposed off.";
        // Lists are shown as quoted items joined by commas, for both current and proposed values.
        QTest::newRow("aliases") << "update_project_aliases"
                                 << R"({"aliases":["a","b"],"repoId":"/code/alpha"})" << pending
                                 << "Change the aliases of Alpha App"
                                 << "Aliases now “al”, proposed “a”, “b”.";
        QTest::newRow("review time") << "set_daily_review_time"
                                     << R"({"time":"07:45"})" << pending << "Change the daily review time"
                                     << "Daily review time now “21:30”, proposed “07:45”.";
        QTest::newRow("scan folders") << "update_scan_folders"
                                      << R"({"folders":["/code","/more"]})" << pending << "Change the scan folders"
                                      << "Scan folders now “/code”, proposed “/code”, “/more”.";
        // Reminder rules have no current value to compare, so only the proposed JSON is shown.
        QTest::newRow("reminder rules, nothing kept to compare")
            << "set_repository_reminder_rules"
            << R"({"repoId":"/code/alpha","rules":{"needsPush":false}})" << pending
            << "Change the reminder rules of Alpha App"
            << R"(Reminder rules proposed: {"needsPush":false}.)";
        // An untracked repoId is named with its raw id, and only the proposed value is shown.
        QTest::newRow("a repository no longer tracked") << "set_repository_category"
                                                        << R"({"repoId":"/gone","value":"x"})" << pending
                                                        << "Change the category of a repository not tracked (/gone)"
                                                        << "Category proposed: “x”.";
        // Once applied, the card shows only the proposed value, not the current one.
        QTest::newRow("applied: only what was proposed") << "set_repository_category"
                                                         << R"({"repoId":"/code/alpha","value":"personal"})"
                                                         << int(Status::applied) << "Change the category of Alpha App"
                                                         << "Category proposed: “personal”.";
        QTest::newRow("hidden characters stay visible")
            << "set_repository_category" << QStringLiteral(R"({"repoId":"/code/alpha","value":"pers\u202Eonal"})")
            << pending << "Change the category of Alpha App"
            << QStringLiteral("Category now “work”, proposed “pers⟦U+202E⟧onal”.");
    }
    void settingsCardSaysTheChangeInWords()
    {
        QFETCH(QString, tool);
        QFETCH(QString, payload);
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        // alpha gets a displayName, category, low priority and one alias; beta gets only a name.
        // The rows can then check both naming paths and the "none" case.
        UiHarness::Env e;
        AppConfig config = e.env().config();
        RepoConfig alpha;
        alpha.id = alpha.localPath = QStringLiteral("/code/alpha");
        alpha.name = QStringLiteral("alpha");
        alpha.displayName = QStringLiteral("Alpha App");
        alpha.category = QStringLiteral("work");
        alpha.priority = RepoConfig::Priority::low;
        alpha.aliases = {QStringLiteral("al")};
        RepoConfig beta;
        beta.id = beta.localPath = QStringLiteral("/code/beta");
        beta.name = QStringLiteral("beta");
        config.repositories = {alpha, beta};
        config.scanFolders = {QStringLiteral("/code")};
        e.env().setConfig(config);

        PendingProposal p = proposal("s", ProposalKind::settingsChange, Status(status), "08:00");
        p.intendedTool = tool;
        // The stored title "Apply <tool>" differs from the worded title the card is expected to
        // show.
        p.title = QStringLiteral("Apply ") + tool;
        p.payloadJSON = payload;
        e.env().store().upsertProposal(p);
        AgentReviewViewModel vm;
        // The proposal reaches the model through the store and a load before card() is asked for
        // it.
        QVERIFY(UiHarness::waitDone([&](auto done) { vm.load(e.env(), done); }));
        const AgentReviewViewModel::Card card = vm.card(p);
        QCOMPARE(card.title, title);
        QCOMPARE(card.summary, summary);
        // The exact call stays beside the words.
        QVERIFY(card.tool && *card.tool == tool);
    }

    void investigatePrompt()
    {
        PendingProposal p = proposal("P-1", ProposalKind::markLocalOnly, Status::pending, "08:00");
        // With the title cleared, the prompt still carries a "Title: " line with nothing after the
        // colon.
        p.title.clear();
        const QString closing = QStringLiteral(
            "Use the Tarnwick MCP read/scan tools (search_local_projects, compute_repo_fingerprint, "
            "get_mapping_candidates) to verify, then propose/apply only after I confirm in Agent Review.");
        // Without confidence or evidence the prompt has 4 lines: a heading with id and kind, the
        // title, the summary, then the closing line.
        QCOMPARE(AgentReviewViewModel::investigateHint(p),
                 QStringLiteral("Investigate Tarnwick proposal P-1 (markLocalOnly).\nTitle: \nSummary: Summary P-1\n") +
                     closing);
        // Confidence and evidence add a percentage line, a heading and one indented bullet per
        // item. That gives 4 + 1 + 1 + 2 = 8 lines, all before the closing line.
        p.confidence = 85;
        p.evidence = {QStringLiteral("same origin"), QStringLiteral("same name")};
        const QStringList lines = AgentReviewViewModel::investigateHint(p).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[3], QStringLiteral("Current confidence: 85%"));
        QCOMPARE(lines[4], QStringLiteral("Evidence so far:"));
        QCOMPARE(lines[5], QStringLiteral("  - same origin"));
        QCOMPARE(lines[6], QStringLiteral("  - same name"));
        QCOMPARE(lines[7], closing);
    }

    void prettyPayload_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");
        // An empty payload reads "(no arguments)"; text that is not JSON, and a bare number, come
        // back unchanged.
        QTest::newRow("empty") << ""
                               << "(no arguments)";
        QTest::newRow("not JSON") << "time=09:00"
                                  << "time=09:00";
        QTest::newRow("bare number") << "12"
                                     << "12";
        QTest::newRow("empty object") << "{}"
                                      << "{}";
        // Objects are printed with sorted keys and two-space indentation, with arrays one element
        // per line.
        QTest::newRow("sorted keys") << R"({"time":"09:00","a":[1,2]})"
                                     << "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"time\": \"09:00\"\n}";
        // Integers stay as written: a double would round them.
        QTest::newRow("big integer") << R"({"n":12345678901234567890})"
                                     << "{\n  \"n\": 12345678901234567890\n}";
    }

    void prettyPayload()
    {
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        QCOMPARE(AgentReviewViewModel::prettyJSON(payload), expected);
    }

    // What the user confirms cannot be hidden or reordered by invisible characters.
    void hiddenCharactersBecomeVisible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Ordinary non-ASCII letters and the newline pass through. Only invisible or control
        // characters become ⟦U+XXXX⟧ with four uppercase hex digits.
        QTest::newRow("plain") << QStringLiteral("ünïcode 中文\nnext") << QStringLiteral("ünïcode 中文\nnext");
        QTest::newRow("right-to-left override")
            << QStringLiteral("rm \u202Etxt.exe") << QStringLiteral("rm ⟦U+202E⟧txt.exe");
        QTest::newRow("isolates and marks")
            << QStringLiteral("a\u2066b\u2069\u200Fc") << QStringLiteral("a⟦U+2066⟧b⟦U+2069⟧⟦U+200F⟧c");
        // Carriage return, escape and NEL are controls; the printable "[2K" after the escape stays
        // as it is.
        QTest::newRow("controls") << QStringLiteral("a\rb\x1b[2Kc") + QChar(0x85)
                                  << QStringLiteral("a⟦U+000D⟧b⟦U+001B⟧[2Kc⟦U+0085⟧");
        // The zero-width space and the byte-order mark are shown too.
        QTest::newRow("zero width") << QStringLiteral("a\u200Bb\uFEFF") << QStringLiteral("a⟦U+200B⟧b⟦U+FEFF⟧");
    }

    void hiddenCharactersBecomeVisible()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AgentReviewViewModel::visibleText(text), expected);
        // Also through the payload preview: JSON escapes controls, the bidi marks stay raw there.
        const QString payload = QStringLiteral("{\"path\":\"/srv/\u202Egnp.sh\"}");
        QVERIFY(AgentReviewViewModel::visibleText(AgentReviewViewModel::prettyJSON(payload))
                    .contains(QStringLiteral("/srv/⟦U+202E⟧gnp.sh")));
    }
};

TARNWICK_TEST(AgentReviewModelTest)
#include "AgentReviewModelTest.moc"
