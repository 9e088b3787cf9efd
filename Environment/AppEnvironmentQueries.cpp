#include "AppEnvironment.h"
#include "Deliver.h"
#include "Env/EnvQueries.h"

// Read-only questions of the views. They run on the store's queue, so they see every write made
// before them, and they take the configuration and the time as they are when asked.

void AppEnvironment::todaySummary(std::function<void(TodaySummary)> done)
{
    onStore(
        [store = &m_store, config = m_config, now = now()] { return EnvQueries::todaySummary(*store, config, now); },
        deliver(std::move(done)));
}

void AppEnvironment::proposals(std::function<void(std::vector<PendingProposal>)> done)
{
    onStore([store = &m_store] { return store->proposals(); }, deliver(std::move(done)));
}

void AppEnvironment::proposalReview(std::function<void(ProposalReview)> done)
{
    onStore(
        [store = &m_store] {
            return ProposalReview{store->proposals(), store->applyOutcomes()};
        },
        deliver(std::move(done)));
}
