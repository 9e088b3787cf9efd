// GitHub and alignment data, repository purge, agent proposals and the audit log. The proposal
// mutations write their file inside the same locked step as the change; appendAudit() writes in groups.

#include "Services/Store.h"
#include "Services/StoreInternal.h"

#include <algorithm>

using namespace StoreInternal;

namespace {

template <class R> void upsertById(QHash<QString, R>& map, std::vector<R>&& records)
{
    for (R& r : records) {
        QString key = r.id;
        map.emplace(std::move(key), std::move(r));
    }
}

template <class R> QHash<QString, R> mapById(std::vector<R>&& records)
{
    QHash<QString, R> map;
    map.reserve(static_cast<qsizetype>(records.size()));
    upsertById(map, std::move(records));
    return map;
}

} // namespace

std::vector<GitHubAccount> Store::accounts() const
{
    std::vector<std::pair<QByteArray, GitHubAccount>> keyed;
    {
        std::scoped_lock lock(m_mutex);
        keyed.reserve(static_cast<std::size_t>(m_accountsByID.size()));
        for (const GitHubAccount& a : m_accountsByID)
            keyed.emplace_back(QByteArray(), a);
    }
    for (auto& [key, account] : keyed)
        key = codePointKey(account.displayName);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GitHubAccount> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed)
        out.push_back(std::move(entry.second));
    return out;
}

void Store::upsertAccount(GitHubAccount account)
{
    std::scoped_lock lock(m_mutex);
    QString key = account.id;
    m_accountsByID.emplace(std::move(key), std::move(account));
    changed(accountsFile);
}

void Store::removeAccount(const QString& accountID)
{
    std::scoped_lock lock(m_mutex);
    if (m_accountsByID.remove(accountID))
        changed(accountsFile);
    // Also without an account of that id: its cached repositories must not outlive it.
    if (m_remoteReposByID.removeIf([&](const auto& entry) { return entry.value().accountID == accountID; }) > 0)
        changed(remoteReposFile);
}

std::vector<RemoteRepository> Store::remoteRepos(const std::optional<QString>& accountID) const
{
    std::scoped_lock lock(m_mutex);
    return valuesWhere(m_remoteReposByID,
                       [&](const RemoteRepository& r) { return !accountID || r.accountID == *accountID; });
}

void Store::replaceRemoteRepos(const QString& accountID, std::vector<RemoteRepository> repos)
{
    std::scoped_lock lock(m_mutex);
    m_remoteReposByID.removeIf([&](const auto& entry) { return entry.value().accountID == accountID; });
    upsertById(m_remoteReposByID, std::move(repos));
    changed(remoteReposFile);
}

std::vector<RepositoryMapping> Store::mappings() const
{
    std::scoped_lock lock(m_mutex);
    return valuesOf(m_mappingsByID);
}

void Store::upsertMappings(std::vector<RepositoryMapping> mappings)
{
    std::scoped_lock lock(m_mutex);
    upsertById(m_mappingsByID, std::move(mappings));
    changed(mappingsFile);
}

void Store::replaceMappings(std::vector<RepositoryMapping> mappings)
{
    QHash<QString, RepositoryMapping> replacement = mapById(std::move(mappings));
    std::scoped_lock lock(m_mutex);
    m_mappingsByID = std::move(replacement);
    changed(mappingsFile);
}

std::vector<BranchRecord> Store::branches(const std::optional<QString>& repoID) const
{
    std::scoped_lock lock(m_mutex);
    return valuesWhere(m_branchesByID, [&](const BranchRecord& b) { return !repoID || b.repoID == *repoID; });
}

void Store::replaceBranches(const QString& repoID, std::vector<BranchRecord> branches)
{
    std::scoped_lock lock(m_mutex);
    m_branchesByID.removeIf([&](const auto& entry) { return entry.value().repoID == repoID; });
    upsertById(m_branchesByID, std::move(branches));
    changed(branchesFile);
}

std::vector<SyncState> Store::syncStates() const
{
    std::scoped_lock lock(m_mutex);
    return valuesOf(m_syncStatesByID);
}

void Store::replaceSyncStates(std::vector<SyncState> states)
{
    QHash<QString, SyncState> replacement = mapById(std::move(states));
    std::scoped_lock lock(m_mutex);
    m_syncStatesByID = std::move(replacement);
    changed(syncStatesFile);
}

void Store::purgeRepo(const QString& repoID)
{
    std::scoped_lock lock(m_mutex);
    // Every collection it touches is marked, changed or not: a purge is rare, and a file whose
    // text comes out the same is still left alone by the flush.
    m_snapshots.remove(repoID);
    m_healthByID.remove(repoID);
    m_commitsByID.removeIf([&](const CommitRecord& c) { return c.repoID == repoID; });
    if (m_activityIndex)
        m_activityIndex->removeRepo(repoID);
    std::erase_if(m_sessionList, [&](const WorkSession& s) { return s.repoID == repoID; });
    m_dayActivityByID.removeIf([&](const DayActivity& a) { return a.repoID == repoID; });
    m_syncStatesByID.removeIf([&](const auto& entry) { return entry.value().repoID == repoID; });
    m_branchesByID.removeIf([&](const auto& entry) { return entry.value().repoID == repoID; });
    m_mappingsByID.removeIf(
        [&](const auto& entry) { return entry.value().localRepoID == repoID || entry.value().id == repoID; });
    for (const QString& file : {reposFile, healthFile, commitsFile, sessionsFile, dayActivityFile, syncStatesFile,
                                branchesFile, mappingsFile})
        changed(file);
}

std::vector<ProjectHealthSnapshot> Store::health(const std::optional<QString>& repoID) const
{
    std::scoped_lock lock(m_mutex);
    return valuesWhere(m_healthByID, [&](const ProjectHealthSnapshot& h) { return !repoID || h.repoID == *repoID; });
}

void Store::upsertHealth(std::vector<ProjectHealthSnapshot> snapshots)
{
    std::scoped_lock lock(m_mutex);
    upsertById(m_healthByID, std::move(snapshots));
    changed(healthFile);
}

std::vector<PendingProposal> Store::proposals(std::optional<PendingProposal::Status> status) const
{
    std::vector<PendingProposal> out;
    {
        std::scoped_lock lock(m_mutex);
        out = valuesWhere(m_proposalsByID, [&](const PendingProposal& p) { return !status || p.status == *status; });
    }
    sortNewestFirst(out, [](const PendingProposal& p) -> const QDateTime& { return p.createdAt; });
    return out;
}

std::optional<PendingProposal> Store::proposal(const QString& id) const
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_proposalsByID.constFind(id);
    if (found == m_proposalsByID.cend())
        return std::nullopt;
    return *found;
}

void Store::upsertProposal(PendingProposal proposal)
{
    std::scoped_lock lock(m_mutex);
    QString key = proposal.id;
    m_proposalsByID.emplace(std::move(key), std::move(proposal));
    writeProposalsLocked();
}

std::optional<PendingProposal> Store::approveProposal(const QString& id, const QString& token,
                                                      const QDateTime& expiresAt)
{
    // Whatever the status was: the user's confirmation starts a fresh approval with a new token.
    return approveProposalWith(id, token, expiresAt, false);
}

std::optional<PendingProposal> Store::approvePendingProposal(const QString& id, const QString& token,
                                                             const QDateTime& expiresAt)
{
    return approveProposalWith(id, token, expiresAt, true);
}

std::optional<PendingProposal> Store::approveProposalWith(const QString& id, const QString& token,
                                                          const QDateTime& expiresAt, bool onlyPending)
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_proposalsByID.find(id);
    if (found == m_proposalsByID.end() || (onlyPending && found->status != PendingProposal::Status::pending))
        return std::nullopt;
    found->status = PendingProposal::Status::approved;
    found->confirmationToken = token;
    found->expiresAt = expiresAt;
    found->settledAt.reset();
    PendingProposal approved = *found;
    writeProposalsLocked();
    return approved;
}

Store::ConsumeResult Store::consumeApprovedProposal(const QString& token)
{
    // Finding, checking, spending and writing happen under one lock: two callers presenting the
    // same token at once cannot both be accepted.
    std::scoped_lock lock(m_mutex);
    auto found = m_proposalsByID.begin();
    for (; found != m_proposalsByID.end(); ++found)
        if (found->confirmationToken && *found->confirmationToken == token)
            break;
    if (found == m_proposalsByID.end())
        return ConsumeResult::notFound();
    if (found->status != PendingProposal::Status::approved)
        return ConsumeResult::notApproved(rawValue(found->status));
    // An approval without an end date never validates a call; one that has run out stays approved.
    if (!found->expiresAt || *found->expiresAt < now())
        return ConsumeResult::expired();
    found->status = PendingProposal::Status::applied;
    found->settledAt = now();
    PendingProposal applied = *found;
    writeProposalsLocked();
    return ConsumeResult::ok(std::move(applied));
}

Store::RejectOutcome Store::rejectProposal(const QString& id)
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_proposalsByID.find(id);
    if (found == m_proposalsByID.end())
        return RejectOutcome::notFound;
    // After the final flush nothing reaches the disk, so nothing may be acknowledged either.
    if (m_closed)
        return RejectOutcome::notWritten;
    const PendingProposal before = *found;
    found->status = PendingProposal::Status::rejected;
    found->settledAt = now();
    if (writeProposalsLocked())
        return RejectOutcome::rejected;
    m_proposalsByID.insert(id, before);
    return RejectOutcome::notWritten;
}

void Store::markProposalApplied(const QString& id)
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_proposalsByID.find(id);
    if (found == m_proposalsByID.end())
        return;
    // Marked again after its token was spent: it settled when the token went.
    if (found->status != PendingProposal::Status::applied || !found->settledAt)
        found->settledAt = now();
    found->status = PendingProposal::Status::applied;
    writeProposalsLocked();
}

Store::FileOutcome Store::fileProposals(std::vector<PendingProposal> proposals, qsizetype maxPending)
{
    std::scoped_lock lock(m_mutex);
    // After the final flush nothing reaches the disk, so nothing may be acknowledged either.
    if (m_closed)
        return FileOutcome::notWritten;
    const QDateTime current = now();
    std::vector<const PendingProposal*> settled;
    qsizetype pending = 0;
    for (const PendingProposal& p : std::as_const(m_proposalsByID)) {
        if (p.status == PendingProposal::Status::pending)
            ++pending;
        else if (p.isSettled(current))
            settled.push_back(&p);
    }
    if (pending + qsizetype(proposals.size()) > maxPending)
        return FileOutcome::tooManyPending;

    // Kept by count alone, the most recently settled first: a decision the user made today stays
    // however long ago the agent filed it, and a lapsed approval counts from when its token ran
    // out. No age limit, so a quiet month does not empty the record of what was decided.
    std::stable_sort(settled.begin(), settled.end(), [](const PendingProposal* a, const PendingProposal* b) {
        return a->settledSince() > b->settledSince();
    });
    QStringList dropIDs;
    for (std::size_t i = std::size_t(maxSettledProposals); i < settled.size(); ++i)
        dropIDs.push_back(settled[i]->id);
    std::vector<PendingProposal> dropped;
    for (const QString& id : std::as_const(dropIDs))
        dropped.push_back(m_proposalsByID.take(id));

    // New ids in practice; should one name a stored proposal, that one comes back on a failure.
    std::vector<std::pair<QString, std::optional<PendingProposal>>> before;
    for (PendingProposal& proposal : proposals) {
        const auto found = m_proposalsByID.constFind(proposal.id);
        before.emplace_back(proposal.id, found == m_proposalsByID.cend() ? std::nullopt : std::optional(*found));
        QString key = proposal.id;
        m_proposalsByID.insert(std::move(key), std::move(proposal));
    }
    if (writeProposalsLocked())
        return FileOutcome::filed;

    // The file keeps what it held: so does memory, or the proposals would vanish at the next start.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (it->second)
            m_proposalsByID.insert(it->first, *it->second);
        else
            m_proposalsByID.remove(it->first);
    }
    for (PendingProposal& p : dropped) {
        QString key = p.id;
        m_proposalsByID.insert(std::move(key), std::move(p));
    }
    return FileOutcome::notWritten;
}

std::vector<AuditLogEntry> Store::auditEntries(std::optional<qint64> limit) const
{
    std::scoped_lock lock(m_mutex);
    // The log, then what waits in the intake: entries made since, in the order they were made.
    const std::vector<AuditLogEntry> waiting = m_auditIntake.waiting();
    const auto entryAt = [&](std::size_t i) -> const AuditLogEntry& {
        return i < m_auditLog.size() ? m_auditLog[i] : waiting[i - m_auditLog.size()];
    };
    const std::size_t count = m_auditLog.size() + waiting.size();
    // The log keeps the newest auditMaxEntries, however many wait to join it.
    const std::size_t first = count > auditMaxEntries ? count - auditMaxEntries : 0;
    const std::size_t loaded = std::min(m_auditLoadedCount, count);
    // Entries read from disk carry whole seconds only, so several of one second tie; the log holds
    // them in the order they were made. Among ties the later of them comes first, as it did while
    // its fraction of a second was still known; entries made since keep the order they were made.
    const auto tieRank = [loaded](std::size_t i) { return i < loaded ? loaded - 1 - i : i; };
    // Only the positions are ordered, and only the entries asked for are copied: an agent asking for
    // the last 50 of 5,000 entries must not copy and sort them all on every call.
    std::vector<std::uint32_t> order(count - first);
    for (std::size_t i = first; i < count; ++i)
        order[i - first] = std::uint32_t(i);
    const std::size_t take = limited(limit, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(take), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          const QDateTime& atA = entryAt(a).at;
                          const QDateTime& atB = entryAt(b).at;
                          if (atA != atB)
                              return atB < atA;
                          return tieRank(a) < tieRank(b);
                      });
    std::vector<AuditLogEntry> out;
    out.reserve(take);
    for (std::size_t i = 0; i < take; ++i)
        out.push_back(entryAt(order[i]));
    return out;
}

QHash<QString, ApplyOutcome> Store::applyOutcomes() const
{
    // The intake holds no entry of a proposal: those are taken into the log as they come.
    std::scoped_lock lock(m_mutex);
    QHash<QString, ApplyOutcome> outcomes;
    for (const AuditLogEntry& entry : m_auditLog)
        ApplyOutcome::follow(outcomes, entry);
    for (auto it = outcomes.begin(); it != outcomes.end(); ++it)
        if (!it->endedAt && !m_appliesRunning.contains(it.key()))
            it->state = ApplyOutcome::State::interrupted;
    return outcomes;
}

void Store::appendAudit(AuditLogEntry entry, AuditDurability durability)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (durability == AuditDurability::grouped && !entry.proposalId) {
        const AuditIntake::Added added = m_auditIntake.add(std::move(entry));
        if (added.first) {
            // The writer's lock is let go before the store's is taken (see m_auditWriterMutex).
            const bool scheduled = [&] {
                std::scoped_lock writer(m_auditWriterMutex);
                return scheduleAuditWriteLocked();
            }();
            if (!scheduled) {
                // No writer: the entries go to disk now, as a change's do.
                lock.lock();
                takeAuditIntakeLocked();
                writeAuditGrouped(lock, m_auditAppended);
                return;
            }
        }
        // The writer has fallen behind: what waits moves into the log (its next group writes it)
        // rather than pile up.
        if (added.full) {
            lock.lock();
            takeAuditIntakeLocked();
        }
        return;
    }
    lock.lock();
    // The log keeps the order entries were made in, and a change's entry written before its return
    // takes the grouped ones before it along.
    takeAuditIntakeLocked();
    // An apply is under way in this process from its start entry to the next entry of its proposal;
    // one started by an earlier run of the process is not, whatever its entries say.
    if (entry.proposalId && entry.actor == AuditLogEntry::agentActor) {
        const auto running = m_appliesRunning.constFind(*entry.proposalId);
        if (entry.status == AuditLogEntry::applyStarted)
            m_appliesRunning.insert(*entry.proposalId, entry.tool);
        else if (running != m_appliesRunning.cend() && *running == entry.tool)
            m_appliesRunning.erase(running);
    }
    addAuditLocked(std::move(entry));
    const quint64 appended = m_auditAppended;
    if (durability == AuditDurability::grouped) {
        std::scoped_lock writer(m_auditWriterMutex);
        if (scheduleAuditWriteLocked())
            return;
    }
    writeAuditGrouped(lock, appended);
}

void Store::takeAuditIntakeLocked()
{
    m_auditIntake.take(auditMaxEntries, [this](AuditLogEntry&& entry) { addAuditLocked(std::move(entry)); });
}

void Store::addAuditLocked(AuditLogEntry entry)
{
    m_auditUnjournaled.push_back(entry);
    m_auditLog.push_back(std::move(entry));
    while (m_auditLog.size() > auditMaxEntries) {
        m_auditLog.pop_front();
        m_auditLoadedCount -= m_auditLoadedCount > 0 ? 1 : 0;
    }
    // What left the log before it reached the disk need not reach it.
    while (m_auditUnjournaled.size() > auditMaxEntries)
        m_auditUnjournaled.pop_front();
    changed(auditFile);
    ++m_auditAppended;
}
