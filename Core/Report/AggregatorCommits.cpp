/*
 * Finds which commit records repeat a commit that another repository already gets credit for, so
 * totals across repositories count each hash once. creditOrder turns the configuration list into
 * the ranking the constructor takes. The constructor groups the counted records by hash and picks
 * one crediting holder for each hash. It tallies every other holder as a repeat by repository and
 * day, by repository, and overall. After construction the query methods only read those tallies.
 */
#include "Aggregator.h"
#include "Util/DateHelpers.h"

#include <QHash>

#include <algorithm>

namespace Aggregator {

std::vector<QString> creditOrder(const std::vector<RepoConfig>& configs)
{
    std::vector<QString> order;
    order.reserve(configs.size());
    for (const RepoConfig& config : configs)
        order.push_back(config.id);
    return order;
}

CommitRepeats::CommitRepeats(const std::vector<CommitRecord>& commits, const std::vector<QString>& order,
                             const Counted& counted)
{
    // Ranks ids by first appearance, so an id listed twice keeps its earlier place; an unlisted id
    // takes rankOf.size(), after every listed one.
    QHash<QString, qsizetype> rankOf;
    for (const QString& id : order)
        if (!rankOf.contains(id))
            rankOf.insert(id, rankOf.size());
    // Earlier in the order first; repositories outside it after every one in it, by id, so the
    // answer never depends on the order of the list.
    const auto before = [&](const CommitRecord& a, const CommitRecord& b) {
        const qsizetype rankA = rankOf.value(a.repoID, rankOf.size());
        const qsizetype rankB = rankOf.value(b.repoID, rankOf.size());
        return rankA != rankB ? rankA < rankB : a.repoID < b.repoID;
    };

    struct Holders {
        const CommitRecord* counting = nullptr;
        std::vector<const CommitRecord*> all;
    };
    QHash<QString, Holders> bySha;
    for (const CommitRecord& commit : commits) {
        // A record without a hash cannot be matched with another repository's record, so it is
        // never marked as a repeat.
        if (commit.sha.isEmpty() || !counted(commit))
            continue;
        Holders& holders = bySha[commit.sha];
        // A record met twice (the same repository and hash) is one commit of that repository.
        const bool again = std::any_of(holders.all.cbegin(), holders.all.cend(),
                                       [&](const CommitRecord* held) { return held->repoID == commit.repoID; });
        if (again)
            continue;
        holders.all.push_back(&commit);
        // For example, one hash held by repositories ranked 2 and then 0: the rank-2 record is
        // taken first and is then replaced, so the rank-2 record is tallied as the repeat.
        if (!holders.counting || before(commit, *holders.counting))
            holders.counting = &commit;
    }
    for (const Holders& holders : std::as_const(bySha)) {
        for (const CommitRecord* record : holders.all) {
            if (record == holders.counting)
                continue;
            m_repeated.insert(key(*record));
            // A repeat is counted on the day key of its own committedAt, the day on which its
            // repository's figures hold it.
            ++m_byRepoDay[record->repoID][DateHelpers::dateKey(record->committedAt)];
            ++m_byRepo[record->repoID];
            ++m_total;
        }
    }
}

qint64 CommitRepeats::on(const QString& repoID, const QString& dayKey) const
{
    const auto repo = m_byRepoDay.constFind(repoID);
    // An unknown repository or day yields 0 without adding an entry.
    return repo == m_byRepoDay.cend() ? 0 : repo->value(dayKey, 0);
}

bool CommitRepeats::isRepeat(const CommitRecord& commit) const
{
    return m_repeated.contains(key(commit));
}

qint64 CommitRepeats::of(const QString& repoID) const
{
    return m_byRepo.value(repoID, 0);
}

} // namespace Aggregator
