#pragma once

#include "Models/AppConfig.h"
#include "Models/Filters.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// One configured repository with its latest scan and the flags read from it.
struct ProjectListItem {
    RepoConfig config;
    std::optional<RepoSnapshot> snapshot;
    RepoStatusList statuses;
    std::optional<QDateTime> lastActivity;
    // What the search looks in, lower-cased once per load: display name, name, path, category.
    QString searchText;
};

// The Projects screen's state: every configured repository, tracked ones first and the most
// recently committed first, narrowed by a filter chip and a search text that survive reloads.
class ProjectsListViewModel : public QObject {
    Q_OBJECT

public:
    explicit ProjectsListViewModel(QObject* parent = nullptr);

    const std::vector<ProjectListItem>& items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    const QString& search() const { return m_search; }
    ProjectFilter filter() const { return m_filter; }
    void setSearch(const QString& search);
    void setFilter(ProjectFilter filter);

    // The items that pass the filter and the search, in the order of items().
    std::vector<const ProjectListItem*> filteredItems() const;

    // Rebuilds the items from the configuration and the latest scans; `done` when they are in.
    // Of overlapping loads only the one started last is kept.
    void load(AppEnvironment& env, std::function<void()> done = {});

    // The items for a configuration and its scans at `now`, sorted.
    static std::vector<ProjectListItem> buildItems(const AppConfig& config, const std::vector<RepoSnapshot>& snapshots,
                                                   const QDateTime& now);
    static bool passes(ProjectFilter filter, const ProjectListItem& item);
    // The search query: spaces and tabs trimmed, lower-cased.
    static QString query(const QString& search);
    static QString title(ProjectFilter filter);

Q_SIGNALS:
    void itemsChanged();
    void isLoadingChanged(bool loading);
    void searchChanged();
    void filterChanged();

private:
    void setIsLoading(bool loading);

    std::vector<ProjectListItem> m_items;
    bool m_isLoading = false;
    QString m_search;
    ProjectFilter m_filter = ProjectFilter::all;
    quint64 m_generation = 0;
};

// Spaces and tabs (not line breaks) off both ends.
QString trimSpacesAndTabs(const QString& text);
