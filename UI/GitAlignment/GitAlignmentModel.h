#pragma once

#include "Models/ReportRecords.h"
#include "Models/SyncState.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class AppEnvironment;

// The Git Alignment screen's state: the repositories that differ from their remotes, one section
// per status in a fixed order, each with the command that would align it, and the local-versus-
// remote counts. Before the first GitHub sync the sections are derived from the local scans.
class GitAlignmentViewModel : public QObject {
    Q_OBJECT

public:
    struct Entry {
        V2RepoLine line;
        std::optional<ActionSuggestion> suggestion;
    };
    struct Section {
        SyncStateStatus status;
        std::vector<Entry> entries;
    };
    using Groups = std::map<SyncStateStatus, std::vector<V2RepoLine>>;

    // Last, the repositories whose standing is not known: unread, or on no branch (a tag checked
    // out, a rebase under way). Each row names its state; none gets a command.
    static constexpr std::array<SyncStateStatus, 10> sectionOrder{
        SyncStateStatus::needsPush,      SyncStateStatus::needsPull,      SyncStateStatus::diverged,
        SyncStateStatus::noUpstream,     SyncStateStatus::remoteOnly,     SyncStateStatus::localOnly,
        SyncStateStatus::accountMissing, SyncStateStatus::branchMismatch, SyncStateStatus::remoteInaccessible,
        SyncStateStatus::unknown};

    explicit GitAlignmentViewModel(QObject* parent = nullptr);

    const std::vector<Section>& sections() const { return m_sections; }
    bool didLoad() const { return m_didLoad; }
    const std::optional<AlignmentOverview>& overview() const { return m_overview; }
    bool derivedOffline() const { return m_derivedOffline; }
    // Whether the repository has a remote of any kind, by its latest scan or its configuration.
    bool hasRemote(const QString& repoID) const { return m_withRemote.contains(repoID); }
    // The branch as every screen names it, a state git is stopped in included.
    QString branchText(const V2RepoLine& line) const;

    void load(AppEnvironment& env, std::function<void()> done = {});

    static QString sectionTitle(SyncStateStatus status);
    // The sections of `groups` in the fixed order, without suggestions.
    static std::vector<Section> buildSections(const Groups& groups);

Q_SIGNALS:
    void changed();

private:
    std::vector<Section> m_sections;
    bool m_didLoad = false;
    std::optional<AlignmentOverview> m_overview;
    bool m_derivedOffline = false;
    QSet<QString> m_withRemote;
    QHash<QString, QString> m_paths; // repoID → configured folder
    quint64 m_generation = 0;
};
