/*
 * Indexes the tracked configurations by id, pointing into the caller's list.
 */
#include "TrackedRepos.h"

TrackedRepos::TrackedRepos(const std::vector<RepoConfig>& configs)
{
    for (const RepoConfig& c : configs)
        if (c.trackingEnabled && !m_byID.contains(c.id))
            m_byID.insert(c.id, &c);
}
