/*
 * Holds the Branches screen's state and reads it through AppEnvironment. load builds the sorted
 * repository options from the configuration and picks the first one when nothing is selected. It
 * then calls loadBranches, which reads the repository's latest snapshot to decide hasRemote, reads
 * its stored branch records, sorts them newest first and publishes them. Each read bumps a
 * generation counter, and an answer is applied only if its generation and repository still match;
 * the caller's callback runs either way. The name filter is a pure function that filteredBranches
 * applies on demand.
 */
#include "BranchesViewModel.h"

#include "Environment/AppEnvironment.h"
#include "Report/Aggregator.h"

#include <QCollator>
#include <QPointer>

#include <algorithm>

namespace {

bool isBlank(QChar c)
{
    // A tab or any Unicode space separator counts as blank; newlines and other control characters
    // do not, so they survive the trim.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trimmed of spaces and tabs only (line breaks stay), lower-cased without a locale, composed so
// that canonically equivalent spellings compare equal.
QString searchForm(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Two indices walk in from each end instead of QString::trimmed, which would also strip line
    // breaks; for "\t main " the kept span is "main".
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first).toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

BranchesViewModel::BranchesViewModel(QObject* parent)
    : QObject(parent)
{
}

void BranchesViewModel::setSelectedRepoID(const std::optional<QString>& id)
{
    // Returning on an equal value means selectedRepoIDChanged is emitted only on a real change;
    // the other setters below follow the same rule.
    if (m_selectedRepoID == id)
        return;
    m_selectedRepoID = id;
    Q_EMIT selectedRepoIDChanged();
}

void BranchesViewModel::setBranchSearch(const QString& text)
{
    if (m_branchSearch == text)
        return;
    m_branchSearch = text;
    Q_EMIT branchSearchChanged();
}

std::vector<BranchRecord> BranchesViewModel::filteredBranches() const
{
    return filter(m_branches, m_branchSearch);
}

bool BranchesViewModel::isEmpty() const
{
    // Empty only after a first load has finished and no read is in flight, so no empty state shows
    // before or during loading.
    return m_didLoad && !m_isLoading && m_branches.empty();
}

std::vector<BranchesViewModel::RepoOption> BranchesViewModel::options(const std::vector<RepoConfig>& repositories)
{
    std::vector<RepoOption> out;
    for (const RepoConfig& repo : repositories)
        if (repo.trackingEnabled)
            out.push_back({repo.id, repo.displayName.value_or(repo.name)});
    // With case ignored, "beta", "Alpha" and "alpha" sort as "Alpha", "alpha", "beta": the two
    // equal names keep their configuration order through stable_sort.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(), [&collator](const RepoOption& a, const RepoOption& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

void BranchesViewModel::sortNewestFirst(std::vector<BranchRecord>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const BranchRecord& a, const BranchRecord& b) {
        // When either date is missing, a comes first only if it alone has a date; two undated
        // records compare equal and keep their order.
        if (!a.lastCommitDate || !b.lastCommitDate)
            return a.lastCommitDate.has_value() && !b.lastCommitDate.has_value();
        return *a.lastCommitDate > *b.lastCommitDate;
    });
}

std::vector<BranchRecord> BranchesViewModel::filter(const std::vector<BranchRecord>& records, const QString& search)
{
    const QString needle = searchForm(search);
    // An empty or all-blank search returns a copy of every record, in the given order.
    if (needle.isEmpty())
        return records;
    std::vector<BranchRecord> out;
    for (const BranchRecord& record : records)
        if (record.name.toLower().normalized(QString::NormalizationForm_C).contains(needle))
            out.push_back(record);
    return out;
}

bool BranchesViewModel::isStale(const BranchRecord& record, const QDateTime& now)
{
    if (!record.lastCommitDate)
        return false;
    // Milliseconds become fractional days: a commit 30 days and one minute old is stale, one
    // exactly 30 days old is not, and a date after now gives a negative count, so it is never
    // stale.
    return double(record.lastCommitDate->msecsTo(now)) / 86400000.0 > staleAfterDays;
}

void BranchesViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    m_repos = options(env.config().repositories);
    Q_EMIT reposChanged();
    // A selection is kept even when its repository stopped being tracked.
    if (!m_selectedRepoID && !m_repos.empty())
        setSelectedRepoID(m_repos.front().id);
    // The guard drops the answer if the model is destroyed before the read returns; then neither
    // didLoad nor done runs.
    QPointer<BranchesViewModel> self(this);
    loadBranches(env, [self, done = std::move(done)] {
        if (!self)
            return;
        // didLoad turns true once the branch read has answered, even when that answer was dropped
        // as stale.
        self->setDidLoad(true);
        if (done)
            done();
    });
}

void BranchesViewModel::loadBranches(AppEnvironment& env, std::function<void()> done)
{
    // Incrementing first makes every earlier read stale, including one started for the same
    // repository.
    const quint64 generation = ++m_generation;
    if (!m_selectedRepoID) {
        // With nothing selected the list empties at once and done runs synchronously, before this
        // call returns.
        m_branches.clear();
        Q_EMIT branchesChanged();
        setIsLoading(false);
        if (done)
            done();
        return;
    }
    setIsLoading(true);
    const QString id = *m_selectedRepoID;
    QPointer<BranchesViewModel> self(this);
    std::optional<RepoConfig> config;
    // The first configured repository with this id wins; a selection that is no longer configured
    // leaves config empty, and hasRemote then falls back to the snapshot's own remote URL.
    for (const RepoConfig& repo : env.config().repositories)
        if (repo.id == id && !config)
            config = repo;
    // env is captured by reference and used again in this callback, so the environment has to
    // outlive the snapshot read.
    env.latestSnapshots({id}, [self, generation, id, config, &env,
                               done = std::move(done)](QHash<QString, RepoSnapshot> latest) mutable {
        if (!self)
            return;
        const auto snap = latest.constFind(id);
        const RepoSnapshot* snapshot = snap != latest.cend() ? &*snap : nullptr;
        // Without any remote no branch can have an upstream: the screen says which is missing.
        const bool hasRemote = config ? Aggregator::remoteURLOf(snapshot, *config).has_value()
                                      : snapshot && snapshot->remoteURL.has_value();
        env.branchRecords(id,
                          [self, generation, id, hasRemote, done = std::move(done)](std::vector<BranchRecord> records) {
                              if (!self)
                                  return;
                              // Only the newest read speaks, and only for the repository still selected.
                              if (generation == self->m_generation && self->m_selectedRepoID == id) {
                                  sortNewestFirst(records);
                                  self->m_branches = std::move(records);
                                  self->m_hasRemote = hasRemote;
                                  Q_EMIT self->branchesChanged();
                                  self->setIsLoading(false);
                              }
                              // done runs for stale answers too, so a caller waiting on it still
                              // gets its call.
                              if (done)
                                  done();
                          });
    });
}

void BranchesViewModel::setDidLoad(bool didLoad)
{
    if (m_didLoad == didLoad)
        return;
    m_didLoad = didLoad;
    Q_EMIT didLoadChanged(didLoad);
}

void BranchesViewModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}
