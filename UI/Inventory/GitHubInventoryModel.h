#pragma once

#include "Models/Filters.h"
#include "Models/ReportRecords.h"

#include <QObject>

#include <functional>
#include <vector>

class AppEnvironment;

// The GitHub Inventory's state: the rows of the chosen filter, narrowed by a search text. A new
// filter needs a load; the search works on the rows in hand.
class GitHubInventoryViewModel : public QObject {
    Q_OBJECT

public:
    explicit GitHubInventoryViewModel(QObject* parent = nullptr);

    InventoryFilter filter() const { return m_filter; }
    // Every assignment marks a reload as needed, the current value included.
    void setFilter(InventoryFilter filter);
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    const std::vector<InventoryRow>& rows() const { return m_rows; }
    bool didLoad() const { return m_didLoad; }
    bool isLoading() const { return m_isLoading; }
    // Whether a GitHub account was connected at the last load: without one, a repository with a
    // GitHub remote is not inaccessible but unchecked.
    bool accountConnected() const { return m_accountConnected; }

    // The rows whose name, or else account, holds the trimmed, lower-cased search.
    std::vector<const InventoryRow*> filtered() const;

    // Loads the rows of the current filter; of overlapping loads the one started last is kept, so
    // the rows always answer the filter chosen last.
    void load(AppEnvironment& env, std::function<void()> done = {});
    void reloadIfNeeded(AppEnvironment& env, std::function<void()> done = {});

Q_SIGNALS:
    void filterChanged();
    void searchChanged();
    void rowsChanged();

private:
    InventoryFilter m_filter = InventoryFilter::all;
    QString m_search;
    std::vector<InventoryRow> m_rows;
    bool m_didLoad = false;
    bool m_isLoading = false;
    bool m_accountConnected = true;
    bool m_reloadNeeded = false;
    quint64 m_generation = 0;
};
