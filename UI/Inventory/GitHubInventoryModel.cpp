/*
 * Keeps the GitHub Inventory's rows for one filter and narrows them by search without reloading.
 * setFilter marks a reload as pending and reports a changed filter; load, directly or through
 * reloadIfNeeded, asks the environment for rows. Each load bumps a generation counter, and only
 * the answer carrying the latest one replaces the rows.
 */
#include "GitHubInventoryModel.h"

#include "Environment/AppEnvironment.h"
#include "UI/Components/AccountConnection.h"
#include "UI/Projects/ProjectsListModel.h"

#include <QPointer>

GitHubInventoryViewModel::GitHubInventoryViewModel(QObject* parent)
    : QObject(parent)
{
}

void GitHubInventoryViewModel::setFilter(InventoryFilter filter)
{
    // Set before the equality check, so choosing the current filter again still leaves a reload
    // pending, though no signal fires.
    m_reloadNeeded = true;
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
}

void GitHubInventoryViewModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
}

std::vector<const InventoryRow*> GitHubInventoryViewModel::filtered() const
{
    // Both sides are lower-cased, so "API" finds "my-api"; an empty query keeps every row.
    const QString q = trimSpacesAndTabs(m_search).toLower();
    std::vector<const InventoryRow*> out;
    out.reserve(m_rows.size());
    for (const InventoryRow& row : m_rows)
        if (q.isEmpty() || row.name.toLower().contains(q) || row.account.toLower().contains(q))
            out.push_back(&row);
    return out;
}

void GitHubInventoryViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    m_isLoading = true;
    const quint64 generation = ++m_generation;
    env.inventory(m_filter, [self = QPointer(this), env = QPointer(&env), generation,
                             done = std::move(done)](std::vector<InventoryRow> rows) {
                      // If the model is gone when the answer arrives, nothing runs, done included.
                      if (!self)
                          return;
                      // Rows of a filter chosen before the last one never replace the newer answer.
                      if (generation == self->m_generation) {
                          // With the environment gone, an account is assumed connected.
                          self->m_accountConnected = !env || anyAccountConnected(env->config().accounts);
                          self->m_rows = std::move(rows);
                          self->m_isLoading = false;
                          self->m_didLoad = true;
                          self->m_reloadNeeded = false;
                          Q_EMIT self->rowsChanged();
                      }
                      // done runs for stale answers too, so a caller waiting on it is not left
                      // hanging.
                      if (done)
                          done();
                  });
}

void GitHubInventoryViewModel::reloadIfNeeded(AppEnvironment& env, std::function<void()> done)
{
    // Nothing is fetched unless a filter was set since the last accepted answer.
    if (m_reloadNeeded) {
        load(env, std::move(done));
    } else if (done) {
        done();
    }
}
