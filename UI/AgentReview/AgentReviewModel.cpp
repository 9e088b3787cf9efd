/*
 * Turns the environment's proposal review into the Agent Review screen's state and display text.
 * `load` asks the environment for proposals and apply outcomes, groups the proposals by kind and
 * keeps the environment pointer so `card` can describe settings changes against the current
 * config. `card` assembles what one proposal shows, using the payload helpers, the outcome table
 * and per-proposal feedback. `confirm` and `reject` call the environment, record a feedback line,
 * emit `changed`, then reload and clear the busy flag. A generation counter discards loads
 * overtaken by newer ones, and `QPointer` captures drop answers that arrive after the model is
 * destroyed.
 */
#include "AgentReviewModel.h"

#include "Agent/StoredText.h"
#include "Environment/AppEnvironment.h"

#include <QPointer>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// The payload as a JSON object or array; none for anything else, a bare scalar included.
std::optional<nlohmann::json> parsedPayload(const QString& payload)
{
    // With exceptions disabled, malformed text yields a discarded value instead of throwing; the
    // null callback means nothing is filtered while parsing.
    const QByteArray bytes = payload.toUtf8();
    nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    // Text such as `42` or `"x"` parses but is a scalar, so it gives none and callers such as
    // `prettyJSON` show it unchanged.
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        return std::nullopt;
    return value;
}

// A value of an agent's arguments in the screen's words: a text quoted, a list as its items.
QString valueWords(const nlohmann::json* value)
{
    // A missing argument (the nullptr `arg` returns) and an explicit JSON null both read as
    // "none".
    if (!value || value->is_null())
        return QStringLiteral("none");
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        // An empty string also reads "none", so `""` and an absent value look the same on screen.
        return text.isEmpty() ? QStringLiteral("none") : QStringLiteral("“") + text + QStringLiteral("”");
    }
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("on") : QStringLiteral("off");
    // Arrays are worded item by item through this same function, e.g. `["a", true]` becomes “a”,
    // on.
    if (value->is_array()) {
        if (value->empty())
            return QStringLiteral("none");
        QStringList items;
        for (const nlohmann::json& item : *value)
            items.append(valueWords(&item));
        return items.join(QStringLiteral(", "));
    }
    // Numbers and objects fall back to compact JSON, e.g. `3` becomes 3.
    return QString::fromStdString(value->dump());
}

} // namespace

AgentReviewViewModel::AgentReviewViewModel(QObject* parent)
    : QObject(parent)
{
}

// Only the pending status counts; approved, applied, rejected and expired proposals are left out
// of the total.
int AgentReviewViewModel::pendingCount() const
{
    int count = 0;
    for (const Group& g : m_groups)
        count += int(std::count_if(g.proposals.begin(), g.proposals.end(), [](const PendingProposal& p) {
            return p.status == PendingProposal::Status::pending;
        }));
    return count;
}

// Groups follow the order of the kind names in `EnumTraits`, one group per kind that has at least
// one proposal; kinds with none produce no group.
std::vector<AgentReviewViewModel::Group> AgentReviewViewModel::group(const std::vector<PendingProposal>& proposals)
{
    std::vector<Group> groups;
    for (std::string_view name : EnumTraits<PendingProposal::Kind>::names) {
        // Relies on every listed name converting back to a kind, since the optional is
        // dereferenced unchecked.
        const PendingProposal::Kind kind = *fromRawValue<PendingProposal::Kind>(name);
        Group g{kind, {}};
        for (const PendingProposal& p : proposals)
            if (p.kind == kind)
                g.proposals.push_back(p);
        if (g.proposals.empty())
            continue;
        // Pending first, then newest `createdAt` first; the stable sort keeps input order for
        // equal timestamps.
        std::stable_sort(g.proposals.begin(), g.proposals.end(),
                         [](const PendingProposal& a, const PendingProposal& b) {
                             const bool aPending = a.status == PendingProposal::Status::pending;
                             const bool bPending = b.status == PendingProposal::Status::pending;
                             if (aPending != bPending)
                                 return aPending;
                             return a.createdAt > b.createdAt;
                         });
        groups.push_back(std::move(g));
    }
    return groups;
}

void AgentReviewViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    // Incremented before the request, so an answer whose generation no longer matches belongs to a
    // load that a newer one has overtaken.
    const quint64 generation = ++m_loadGeneration;
    m_env = &env;
    env.proposalReview(
        [self = QPointer(this), generation, done = std::move(done)](AppEnvironment::ProposalReview review) {
            if (!self)
                return;
            // An overtaken load drops its data but still runs `done`, so the busy flag set by
            // `confirm` or `reject` is cleared either way.
            if (generation == self->m_loadGeneration) {
                self->m_groups = group(review.proposals);
                self->m_outcomes = std::move(review.outcomes);
                // `m_didLoad` has no signal of its own; the `changed` emitted next covers it.
                self->m_didLoad = true;
                Q_EMIT self->changed();
            }
            if (done)
                done();
        });
}

bool AgentReviewViewModel::isDestructive(const PendingProposal& proposal)
{
    return proposal.kind == PendingProposal::Kind::markIgnored;
}

QString AgentReviewViewModel::outcomeText(const std::optional<ApplyOutcome>& outcome)
{
    // No outcome means the proposal is marked applied but no record exists for its id in the
    // outcomes from the last load.
    if (!outcome)
        return QStringLiteral("The token was used; the audit log holds no record of the change.");
    switch (outcome->state) {
    case ApplyOutcome::State::running:
        return QStringLiteral("Running — the change has not finished yet.");
    case ApplyOutcome::State::succeeded:
        return QStringLiteral("Succeeded.");
    case ApplyOutcome::State::failed:
        // The reason is trimmed first, so a reason made only of whitespace gives plain "Failed.".
        return outcome->reason.trimmed().isEmpty()
                   ? QStringLiteral("Failed.")
                   : QStringLiteral("Failed: ") + visibleText(outcome->reason.trimmed());
    case ApplyOutcome::State::interrupted:
        return QStringLiteral("Interrupted — Tarnwick stopped before the change finished. Check its result before "
                              "asking for it again.");
    }
    // Reached only if the state holds a value outside the listed enumerators.
    return {};
}

AgentReviewViewModel::Card::Pill AgentReviewViewModel::pill(PendingProposal::Status status,
                                                            const std::optional<ApplyOutcome::State>& outcome)
{
    using Pill = Card::Pill;
    // Statuses other than applied map one-to-one onto pills; applied is refined below by how the
    // change ended.
    switch (status) {
    case PendingProposal::Status::pending:
        return Pill::pending;
    case PendingProposal::Status::approved:
        return Pill::approved;
    case PendingProposal::Status::rejected:
        return Pill::rejected;
    case PendingProposal::Status::expired:
        return Pill::expired;
    case PendingProposal::Status::applied:
        break;
    }
    // Without a record of how it ended, all that is known is that the token was spent.
    if (!outcome)
        return Pill::applied;
    switch (*outcome) {
    case ApplyOutcome::State::running:
        return Pill::running;
    case ApplyOutcome::State::failed:
        return Pill::failed;
    case ApplyOutcome::State::interrupted:
        return Pill::interrupted;
    // Success shows the same applied pill as a missing record.
    case ApplyOutcome::State::succeeded:
        break;
    }
    return Pill::applied;
}

AgentReviewViewModel::Card AgentReviewViewModel::card(const PendingProposal& proposal) const
{
    Card c;
    c.proposal = proposal;
    c.pending = proposal.status == PendingProposal::Status::pending;
    c.destructive = isDestructive(proposal);
    // The tint is kept only while a mapping proposal is still pending.
    c.tinted = c.pending && proposal.kind == PendingProposal::Kind::mapping;
    c.title = visibleText(proposal.title);
    c.summary = visibleText(proposal.summary);
    // `m_env` is set by `load`; before any load the stored title and summary are kept, and a tool
    // that `settingsChange` does not recognise keeps them too.
    if (m_env)
        if (const std::optional<SettingsChange> change = settingsChange(proposal, m_env->config())) {
            c.title = change->title;
            c.summary = change->summary;
        }
    c.subject = subject(proposal);
    for (const QString& item : proposal.evidence)
        c.evidence.append(visibleText(item));
    const bool applied = proposal.status == PendingProposal::Status::applied;
    // The heading switches to past tense once the change has been applied.
    c.callHeading = applied ? QStringLiteral("What was applied") : QStringLiteral("What exactly will be applied");
    if (proposal.intendedTool)
        c.tool = visibleText(*proposal.intendedTool);
    c.arguments = visibleText(prettyJSON(proposal.payloadJSON));
    if (applied) {
        // Looked up by proposal id in the outcomes the last applied load stored.
        const auto found = m_outcomes.constFind(proposal.id);
        const std::optional<ApplyOutcome> outcome =
            found == m_outcomes.cend() ? std::nullopt : std::optional<ApplyOutcome>(*found);
        if (outcome)
            c.outcome = outcome->state;
        c.outcomeText = outcomeText(outcome);
    }
    c.pill = pill(proposal.status, c.outcome);
    // A feedback line tied to a status shows only while the proposal still has that status: the
    // approval message disappears once the proposal becomes applied, while "Rejected." has no tie
    // and stays.
    if (const auto message = m_feedback.constFind(proposal.id); message != m_feedback.cend()) {
        const auto tie = m_feedbackWhile.constFind(proposal.id);
        if (tie == m_feedbackWhile.cend() || *tie == proposal.status)
            c.feedback = *message;
    }
    c.localPath = localPath(proposal);
    c.investigatePrompt = investigateHint(proposal);
    return c;
}

void AgentReviewViewModel::setBusy(bool busy)
{
    // Emits `changed` only on an actual change, so repeated calls do not redraw.
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT changed();
}

void AgentReviewViewModel::confirm(const PendingProposal& proposal, AppEnvironment& env, std::function<void()> done)
{
    setBusy(true);
    const QString id = proposal.id;
    env.approveProposal(id, [self = QPointer(this), env = QPointer(&env), id,
                             done = std::move(done)](std::optional<QString> token) mutable {
        if (!self || !env)
            return;
        // Only a prefix: the whole token would let anyone who sees the screen apply the change.
        self->m_feedback.insert(id, token ? QStringLiteral("Approved — token issued (") + token->left(8) +
                                                QStringLiteral("…), valid 15 min.")
                                          : QStringLiteral("Could not approve (proposal no longer available)."));
        // The approval message is tied to the approved status; the failure message is untied so it
        // keeps showing after the reload.
        if (token)
            self->m_feedbackWhile.insert(id, PendingProposal::Status::approved);
        else
            self->m_feedbackWhile.remove(id);
        // Emitted before the reload so the message appears at once, not only when the new data
        // arrives.
        Q_EMIT self->changed();
        // The reload brings in the new status; busy is cleared only after it answers.
        self->load(*env, [self, done = std::move(done)] {
            if (!self)
                return;
            self->setBusy(false);
            if (done)
                done();
        });
    });
}

void AgentReviewViewModel::reject(const PendingProposal& proposal, AppEnvironment& env, std::function<void()> done)
{
    setBusy(true);
    const QString id = proposal.id;
    env.rejectProposal(id, [self = QPointer(this), env = QPointer(&env), id, done = std::move(done)]() mutable {
        if (!self || !env)
            return;
        self->m_feedback.insert(id, QStringLiteral("Rejected."));
        self->m_feedbackWhile.remove(id);
        Q_EMIT self->changed();
        self->load(*env, [self, done = std::move(done)] {
            if (!self)
                return;
            self->setBusy(false);
            if (done)
                done();
        });
    });
}

// Returns the first string value among these keys that starts with '/'; e.g.
// `{"path":"rel","localRepoId":"/src/app"}` gives `/src/app`, and a payload with only relative
// values gives none.
std::optional<QString> AgentReviewViewModel::localPath(const PendingProposal& proposal)
{
    const std::optional<nlohmann::json> payload = parsedPayload(proposal.payloadJSON);
    if (!payload || !payload->is_object())
        return std::nullopt;
    for (const char* key : {"localPath", "path", "localRepoId", "localRepoID"}) {
        const auto it = payload->find(key);
        if (it == payload->end() || !it->is_string())
            continue;
        const QString path = QString::fromStdString(it->get<std::string>());
        if (path.startsWith(QLatin1Char('/')))
            return path;
    }
    return std::nullopt;
}

// Describes a known settings tool as a title and a "now … proposed …" summary; none for any other
// tool, a payload that is not an object, or a repository setting without a string `repoId`.
std::optional<AgentReviewViewModel::SettingsChange>
AgentReviewViewModel::settingsChange(const PendingProposal& proposal, const AppConfig& config)
{
    const std::optional<nlohmann::json> payload = parsedPayload(proposal.payloadJSON);
    if (!proposal.intendedTool || !payload || !payload->is_object())
        return std::nullopt;
    const QString tool = *proposal.intendedTool;
    const auto arg = [&](const char* key) -> const nlohmann::json* {
        const auto it = payload->find(key);
        return it == payload->end() ? nullptr : &*it;
    };
    // The repository by the name every screen gives it; one no longer tracked by its id.
    const RepoConfig* repo = nullptr;
    QString repoWords;
    // A missing or non-string `repoId` leaves `repoWords` empty, which makes repository settings
    // return none below.
    if (const nlohmann::json* id = arg("repoId"); id && id->is_string()) {
        const QString repoID = QString::fromStdString(id->get<std::string>());
        const auto found = std::find_if(config.repositories.begin(), config.repositories.end(),
                                        [&](const RepoConfig& r) { return r.id == repoID; });
        repo = found == config.repositories.end() ? nullptr : &*found;
        // The display name is preferred over the name; an id not found in the config is shown as
        // "a repository not tracked (id)".
        repoWords = repo ? repo->displayName.value_or(repo->name)
                         : QStringLiteral("a repository not tracked (") + repoID + QLatin1Char(')');
    }
    const auto text = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? QStringLiteral("“") + *value + QStringLiteral("”") : QStringLiteral("none");
    };
    const auto list = [](const QStringList& items) {
        QStringList quoted;
        for (const QString& item : items)
            quoted.append(QStringLiteral("“") + item + QStringLiteral("”"));
        return quoted.isEmpty() ? QStringLiteral("none") : quoted.join(QStringLiteral(", "));
    };

    struct Setting {
        const char* tool;
        const char* name; // the setting in words
        const char* key;  // the argument holding the proposed value; none: the tool is the value
        bool ofRepository;
    };
    // A null key marks the enable and disable tools, whose name alone says whether tracking
    // becomes on or off.
    static constexpr Setting settings[] = {
        {"set_repository_category", "category", "value", true},
        {"set_repository_priority", "priority", "value", true},
        {"set_repository_reminder_rules", "reminder rules", "rules", true},
        {"update_project_aliases", "aliases", "aliases", true},
        {"enable_repository_tracking", "tracking", nullptr, true},
        {"disable_repository_tracking", "tracking", nullptr, true},
        {"set_daily_review_time", "daily review time", "time", false},
        {"update_scan_folders", "scan folders", "folders", false},
        {"set_default_clone_folder", "default clone folder", "path", false},
    };
    const Setting* setting = std::find_if(std::begin(settings), std::end(settings),
                                          [&](const Setting& s) { return tool == QLatin1String(s.tool); });
    if (setting == std::end(settings) || (setting->ofRepository && repoWords.isEmpty()))
        return std::nullopt;

    const QString name = QString::fromLatin1(setting->name);
    QString proposed;
    if (!setting->key)
        proposed = tool == QLatin1String("enable_repository_tracking") ? QStringLiteral("on") : QStringLiteral("off");
    else
        proposed = valueWords(arg(setting->key));
    // What is in force now; none where the settings keep no such value of their own.
    std::optional<QString> current;
    // The value in force is chosen per tool; repository settings need the repository to be
    // tracked, and reminder rules have no branch here, so both can leave `current` empty and the
    // summary then states only the proposal.
    if (tool == QLatin1String("set_daily_review_time"))
        current = text(config.dailyReviewTime);
    else if (tool == QLatin1String("update_scan_folders"))
        current = list(config.scanFolders);
    else if (tool == QLatin1String("set_default_clone_folder"))
        current = text(config.mapping.defaultCloneFolder);
    else if (repo && tool == QLatin1String("set_repository_category"))
        current = text(repo->category);
    else if (repo && tool == QLatin1String("set_repository_priority"))
        current = QStringLiteral("“") + rawValue(repo->priority) + QStringLiteral("”");
    else if (repo && tool == QLatin1String("update_project_aliases"))
        current = list(repo->aliases);
    else if (repo && !setting->key)
        current = repo->trackingEnabled ? QStringLiteral("on") : QStringLiteral("off");

    SettingsChange change;
    // Capitalises just the first letter, e.g. "daily review time" becomes "Daily review time".
    const QString capital = name.left(1).toUpper() + name.mid(1);
    change.title =
        visibleText(setting->ofRepository ? QStringLiteral("Change the ") + name + QStringLiteral(" of ") + repoWords
                                          : QStringLiteral("Change the ") + name);
    // Once decided the value in force says nothing about the proposal any more.
    const bool toCome =
        proposal.status == PendingProposal::Status::pending || proposal.status == PendingProposal::Status::approved;
    // E.g. a pending `set_daily_review_time` with argument `"09:00"` and `"18:00"` in force reads:
    // Daily review time now “18:00”, proposed “09:00”.
    change.summary =
        visibleText(toCome && current ? capital + QStringLiteral(" now ") + *current + QStringLiteral(", proposed ") +
                                            proposed + QLatin1Char('.')
                                      : capital + QStringLiteral(" proposed: ") + proposed + QLatin1Char('.'));
    return change;
}

// Gives a one-line description of the proposal: the operation and repository for the four git
// tools, otherwise its title.
QString AgentReviewViewModel::subject(const PendingProposal& proposal)
{
    const std::optional<nlohmann::json> payload = parsedPayload(proposal.payloadJSON);
    const auto text = [&](const char* key) -> QString {
        if (!payload || !payload->is_object())
            return {};
        const auto it = payload->find(key);
        return it != payload->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const QString tool = proposal.intendedTool.value_or(QString());
    struct GitCall {
        const char* tool;
        const char* operation;
        const char* towards;
    };
    static constexpr GitCall gitCalls[] = {{"git_push", "push", "to"},
                                           {"git_set_upstream_push", "push and set the upstream of", "to"},
                                           {"git_fetch", "fetch", "from"},
                                           {"git_pull_ff_only", "pull (fast-forward only)", "from"}};
    for (const GitCall& call : gitCalls) {
        if (tool != QLatin1String(call.tool))
            continue;
        // The repository is named by its folder, as every other screen names it.
        const QString repo = text("repoId");
        if (repo.isEmpty())
            break; // nothing names the repository: the title says what the agent called it
        // The last non-empty path segment: `/src/app/` gives `app`, and an id without slashes is
        // its own folder.
        const QString folder = repo.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        // An id made only of slashes gives an empty folder, so the whole id is used instead.
        QString out = QLatin1String(call.operation) + QLatin1Char(' ') + (folder.isEmpty() ? repo : folder);
        if (const QString branch = text("branch"); !branch.isEmpty())
            out += QStringLiteral(", branch ") + branch;
        const QString remote = text("remoteURL");
        // E.g. `git_push` with `repoId` `/src/app`, branch `main` and no `remoteURL` gives "push
        // app, branch main, to its remote".
        out += QLatin1String(", ") + QLatin1String(call.towards) + QLatin1Char(' ') +
               (remote.isEmpty() ? QStringLiteral("its remote") : remote);
        return visibleText(out);
    }
    // Two settings changes share a title ("Apply set_daily_review_time"); their values tell them apart.
    if (proposal.kind == PendingProposal::Kind::settingsChange && !proposal.summary.isEmpty())
        return visibleText(proposal.title + QStringLiteral(", ") + proposal.summary);
    return visibleText(proposal.title);
}

QString AgentReviewViewModel::controlName(const QString& control, const QString& subject)
{
    // An empty subject leaves the control's name alone, so no dangling colon appears.
    return subject.isEmpty() ? control : control + QStringLiteral(": ") + subject;
}

QString AgentReviewViewModel::investigateHint(const PendingProposal& proposal)
{
    // Title, summary and evidence go in as stored, not through `visibleText`, so the prompt
    // carries the exact text.
    QStringList lines{QStringLiteral("Investigate Tarnwick proposal ") + proposal.id + QStringLiteral(" (") +
                          rawValue(proposal.kind) + QStringLiteral(")."),
                      QStringLiteral("Title: ") + proposal.title, QStringLiteral("Summary: ") + proposal.summary};
    // The confidence number is printed as is, followed by a percent sign.
    if (proposal.confidence)
        lines << QStringLiteral("Current confidence: ") + QString::number(*proposal.confidence) + QLatin1Char('%');
    if (!proposal.evidence.isEmpty()) {
        lines << QStringLiteral("Evidence so far:");
        for (const QString& item : proposal.evidence)
            lines << QStringLiteral("  - ") + item;
    }
    lines << QStringLiteral("Use the Tarnwick MCP read/scan tools (search_local_projects, compute_repo_fingerprint, "
                            "get_mapping_candidates) to verify, then propose/apply only after I confirm in Agent "
                            "Review.");
    return lines.join(QLatin1Char('\n'));
}

// Unparsable or scalar payloads come back unchanged, and an empty payload reads "(no arguments)".
QString AgentReviewViewModel::prettyJSON(const QString& payload)
{
    const std::optional<nlohmann::json> value = parsedPayload(payload);
    if (!value)
        return payload.isEmpty() ? QStringLiteral("(no arguments)") : payload;
    // nlohmann keeps object keys sorted; invalid UTF-8 inside strings is replaced, not thrown on.
    return QString::fromStdString(value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Replaces each code point that `StoredText::hidesText` flags, except the newline, with a visible
// tag, so text that would render invisibly cannot hide inside titles, arguments or reasons.
QString AgentReviewViewModel::visibleText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Walking UCS-4 keeps a surrogate pair together as one code point, so a character outside the
    // basic plane gets a single tag.
    for (char32_t c : text.toUcs4()) {
        if (c == U'\n' || !StoredText::hidesText(c)) {
            out.append(QString::fromUcs4(&c, 1));
            continue;
        }
        // Hex padded to at least four digits and uppercased, e.g. code point 0x200b would show as
        // ⟦U+200B⟧; larger code points use more digits.
        out.append(QStringLiteral("⟦U+%1⟧").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}
