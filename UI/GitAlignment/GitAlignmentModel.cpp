/*
 * Loads the git alignment screen's data through a chain of asynchronous environment calls. The
 * first call sets the counters' overview, the repository paths and which repositories have a
 * remote, and emits changed(). The second call gets the stored status groups. Without stored
 * groups or a connected account, a third call replaces them with groups derived from git.
 * Otherwise the stored sections get a suggested command for each entry. finish() stores the
 * sections, marks the model loaded and emits changed() again. Each callback checks a generation
 * counter, so only the latest load() writes.
 */
#include "GitAlignmentModel.h"

#include "Environment/AppEnvironment.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Theme/GlassTheme.h"
#include "UI/Components/AccountConnection.h"
#include "UI/Components/BranchText.h"

#include <QPointer>

GitAlignmentViewModel::GitAlignmentViewModel(QObject* parent)
    : QObject(parent)
{
}

QString GitAlignmentViewModel::sectionTitle(SyncStateStatus status)
{
    // Both account problems share one section; every other title is the status's own label.
    if (status == SyncStateStatus::accountMissing || status == SyncStateStatus::remoteInaccessible)
        return tr("Account Issues");
    return GlassTheme::syncLabel(status);
}

QString GitAlignmentViewModel::branchText(const V2RepoLine& line) const
{
    // A repoID is the repository's canonical folder: it stands in for a configuration gone since.
    return BranchText::of(line.branch, m_paths.value(line.repoID, line.repoID));
}

// Sections come out in sectionOrder. Statuses that are missing or have no lines are skipped. Every
// entry starts without a suggestion.
std::vector<GitAlignmentViewModel::Section> GitAlignmentViewModel::buildSections(const Groups& groups)
{
    std::vector<Section> sections;
    for (SyncStateStatus status : sectionOrder) {
        const auto found = groups.find(status);
        if (found == groups.end() || found->second.empty())
            continue;
        Section section{status, {}};
        section.entries.reserve(found->second.size());
        for (const V2RepoLine& line : found->second)
            section.entries.push_back({line, std::nullopt});
        sections.push_back(std::move(section));
    }
    return sections;
}

void GitAlignmentViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    // Each load bumps the generation. A callback from an earlier load, or one arriving after the
    // model is deleted, fails current() and drops its results.
    const quint64 generation = ++m_generation;
    QPointer self(this);
    auto current = [self, generation] { return self && generation == self->m_generation; };
    // Called only after current() has returned true, so self is still alive here.
    auto finish = [self, done](std::vector<Section> sections) {
        self->m_sections = std::move(sections);
        self->m_didLoad = true;
        Q_EMIT self->changed();
        if (done)
            done();
    };
    // The repository list is captured as it stands when load() starts. env is captured by
    // reference, so it must outlive every callback in the chain.
    env.allSnapshots([=, &env, repos = env.config().repositories](std::vector<RepoSnapshot> snapshots) {
        if (!current())
            return;
        self->m_overview = Aggregator::alignmentOverview(repos, snapshots);
        const QHash<QString, RepoSnapshot> latest = Aggregator::snapshotsByRepo(snapshots);
        // Both are rebuilt from scratch, so a repository removed from the configuration drops out.
        self->m_withRemote.clear();
        self->m_paths.clear();
        for (const RepoConfig& repo : repos) {
            self->m_paths.insert(repo.id, repo.localPath);
            const auto snap = latest.constFind(repo.id);
            // A repository with no snapshot passes a null pointer, and only its configuration is
            // consulted.
            if (Aggregator::remoteURLOf(snap != latest.cend() ? &*snap : nullptr, repo))
                self->m_withRemote.insert(repo.id);
        }
        // This first changed() lets the counters show before the sections arrive.
        Q_EMIT self->changed();
        env.gitAlignmentGroups([=, &env](Groups stored) {
            if (!current())
                return;
            // Without a connected account no sync asked GitHub about anything: its stored states
            // would file every clone as local only. Git's own view stands then, the one the
            // counters above count, so the lists and the counters speak of the same repositories.
            self->m_derivedOffline = stored.empty() || !anyAccountConnected(env.config().accounts);
            if (self->m_derivedOffline) {
                // On this path no suggestions are fetched, so every entry keeps an empty
                // suggestion.
                env.gitAlignmentGroupsDerived([=](Groups derived) {
                    if (current())
                        finish(buildSections(derived));
                });
                return;
            }
            std::vector<Section> sections = buildSections(stored);
            // The ids are gathered section by section, entry by entry. This is the same order as
            // the walk below, so suggestion i belongs to entry i.
            QStringList ids;
            for (const Section& s : sections)
                for (const Entry& e : s.entries)
                    ids << e.line.repoID;
            env.suggestedCommands(ids, [=, sections = std::move(sections)](
                                           std::vector<std::optional<ActionSuggestion>> suggestions) mutable {
                if (!current())
                    return;
                std::size_t i = 0;
                for (Section& s : sections)
                    for (Entry& e : s.entries)
                        e.suggestion = i < suggestions.size() ? suggestions[i++] : std::nullopt;
                finish(std::move(sections));
            });
        });
    });
}
