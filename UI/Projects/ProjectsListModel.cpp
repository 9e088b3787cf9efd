/*
 * Keeps the Projects screen's list. load() fetches every snapshot; buildItems() pairs them with
 * the configured repositories, derives the flags and the search text, and sorts. filteredItems()
 * narrows the list by the filter chip and the search query on every call, without storing the
 * result. The search and filter setters only store and signal; they start no reload. A generation
 * counter drops answers of older loads.
 */
#include "ProjectsListModel.h"

#include "Environment/AppEnvironment.h"
#include "Report/Aggregator.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

// Only ' ' and '\t' are removed: "\t ab c \n" becomes "ab c \n", and text made only of them
// becomes empty.
QString trimSpacesAndTabs(const QString& text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

ProjectsListViewModel::ProjectsListViewModel(QObject* parent)
    : QObject(parent)
{
}

void ProjectsListViewModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
}

void ProjectsListViewModel::setFilter(ProjectFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
}

void ProjectsListViewModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

QString ProjectsListViewModel::query(const QString& search)
{
    // For example "  Foo\t" becomes "foo".
    return trimSpacesAndTabs(search).toLower();
}

QString ProjectsListViewModel::title(ProjectFilter filter)
{
    switch (filter) {
    case ProjectFilter::all:
        return tr("All");
    case ProjectFilter::tracked:
        return tr("Tracked");
    case ProjectFilter::needsPush:
        return tr("Needs push");
    case ProjectFilter::needsCommit:
        return tr("Needs commit");
    case ProjectFilter::stale:
        return tr("Stale");
    }
    // A value outside the enumerators gets an empty title.
    return {};
}

bool ProjectsListViewModel::passes(ProjectFilter filter, const ProjectListItem& item)
{
    auto has = [&item](RepoStatus s) {
        return std::find(item.statuses.begin(), item.statuses.end(), s) != item.statuses.end();
    };
    switch (filter) {
    case ProjectFilter::all:
        return true;
    case ProjectFilter::tracked:
        // Reads the configuration, not the statuses, so a repository that has never been scanned
        // still passes.
        return item.config.trackingEnabled;
    case ProjectFilter::needsPush:
        return has(RepoStatus::needsPush);
    case ProjectFilter::needsCommit:
        return has(RepoStatus::needsCommit);
    case ProjectFilter::stale:
        return has(RepoStatus::stale);
    }
    return false;
}

std::vector<const ProjectListItem*> ProjectsListViewModel::filteredItems() const
{
    // An empty query matches everything. Matching is a substring search in one joined text, so a
    // query can span two fields, such as a name and the start of its path.
    const QString q = query(m_search);
    std::vector<const ProjectListItem*> out;
    // The pointers point into m_items and stay valid only until the next load replaces it.
    out.reserve(m_items.size());
    for (const ProjectListItem& item : m_items)
        if (passes(m_filter, item) && (q.isEmpty() || item.searchText.contains(q)))
            out.push_back(&item);
    return out;
}

std::vector<ProjectListItem> ProjectsListViewModel::buildItems(const AppConfig& config,
                                                               const std::vector<RepoSnapshot>& snapshots,
                                                               const QDateTime& now)
{
    const QHash<QString, RepoSnapshot> latest = Aggregator::snapshotsByRepo(snapshots);
    // Today and the last commit are compared as local dates.
    const QDate today = now.toLocalTime().date();
    std::vector<ProjectListItem> items;
    items.reserve(config.repositories.size());
    for (const RepoConfig& repo : config.repositories) {
        ProjectListItem item;
        item.config = repo;
        const auto found = latest.constFind(repo.id);
        // A repository without a snapshot keeps empty statuses and no last activity, so only the
        // all and tracked filters can pass it.
        if (found != latest.cend()) {
            item.snapshot = *found;
            item.lastActivity = found->lastCommitAt;
            // Active here means a commit today; the detail page also counts work time today, so
            // the two can disagree.
            const bool activeToday = item.lastActivity && item.lastActivity->toLocalTime().date() == today;
            const qint64 staleDays = repo.staleDaysThreshold.value_or(config.reminders.staleDirtyAfterDays);
            item.statuses = Aggregator::statuses(*found, activeToday, staleDays, item.lastActivity, now);
        }
        // Without a category the text ends in a space, which a trimmed query never needs.
        item.searchText = (Aggregator::displayName(repo) + QLatin1Char(' ') + repo.name + QLatin1Char(' ') +
                           repo.localPath + QLatin1Char(' ') + repo.category.value_or(QString()))
                              .toLower();
        items.push_back(std::move(item));
    }
    // Tracked before untracked; within each, the newer last commit first and repositories with no
    // commit last. The sort is stable, so ties keep their configuration order: two untracked
    // repositories without commits stay as configured.
    std::stable_sort(items.begin(), items.end(), [](const ProjectListItem& a, const ProjectListItem& b) {
        if (a.config.trackingEnabled != b.config.trackingEnabled)
            return a.config.trackingEnabled;
        if (!b.lastActivity)
            return bool(a.lastActivity);
        return a.lastActivity && *a.lastActivity > *b.lastActivity;
    });
    return items;
}

void ProjectsListViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    setIsLoading(true);
    const quint64 generation = ++m_generation;
    // The configuration and the time are copied when the load starts, so a configuration changed
    // while it runs is read only by the next load.
    env.allSnapshots([self = QPointer(this), generation, config = env.config(), now = env.now(),
                      done = std::move(done)](std::vector<RepoSnapshot> snapshots) {
        if (!self)
            return;
        // An older load answering late leaves the newer items alone.
        if (generation == self->m_generation) {
            self->m_items = buildItems(config, snapshots, now);
            Q_EMIT self->itemsChanged();
            self->setIsLoading(false);
        }
        // done runs for an outdated answer too, but not when the model is gone.
        if (done)
            done();
    });
}
