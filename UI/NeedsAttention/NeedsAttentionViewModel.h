#pragma once

#include "Models/AppConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class AppEnvironment;

// One entry of a Needs Attention group; identified by repoID.
struct AttentionItem {
    QString repoID;
    QString name;
    QString branch;
    QString detail; // "2 ahead", "14 dirty", "1 behind", "dirty 5d", "folder missing"
    QString reason; // the whole scan error of a repository that cannot be scanned; empty otherwise

    bool operator==(const AttentionItem&) const = default;
};

// Sorts the tracked repositories by their latest scan into the groups of the Needs Attention
// screen: repositories that cannot be scanned, commits to push, changes to commit, commits to pull,
// and changes left too long. Lists keep
// the configuration order; one repository may stand in several. Reads only; answers arriving after
// the model is gone are dropped, and of overlapping loads only the one started last is shown.
class NeedsAttentionViewModel : public QObject {
    Q_OBJECT

public:
    struct Groups {
        std::vector<AttentionItem> needsPush;
        std::vector<AttentionItem> needsCommit;
        std::vector<AttentionItem> behind;
        std::vector<AttentionItem> staleDirty;
        // Repositories whose last scan failed, a moved or deleted folder above all: nothing else
        // can be said of them until they scan again.
        std::vector<AttentionItem> cannotScan;
    };

    explicit NeedsAttentionViewModel(QObject* parent = nullptr);

    const std::vector<AttentionItem>& needsPush() const { return m_groups.needsPush; }
    const std::vector<AttentionItem>& needsCommit() const { return m_groups.needsCommit; }
    const std::vector<AttentionItem>& behind() const { return m_groups.behind; }
    const std::vector<AttentionItem>& staleDirty() const { return m_groups.staleDirty; }
    const std::vector<AttentionItem>& cannotScan() const { return m_groups.cannotScan; }
    bool isLoading() const { return m_isLoading; }
    bool didLoad() const { return m_didLoad; }
    bool isAllClear() const;

    // The groups in the order and under the titles the screen shows them, empty ones included.
    // The Week screen names them the same way.
    struct TitledGroup {
        QString title;
        RepoStatus status;
        const std::vector<AttentionItem>& items;
    };
    std::vector<TitledGroup> titledGroups() const;

    void load(AppEnvironment& env, std::function<void()> done = {});

    // The groups for the configured repositories and their latest snapshots, judged at `now`.
    static Groups classify(const AppConfig& config, const QHash<QString, RepoSnapshot>& snapshots,
                           const QDateTime& now);

Q_SIGNALS:
    void groupsChanged();
    void isLoadingChanged(bool loading);
    void didLoadChanged(bool didLoad);

private:
    void setIsLoading(bool loading);
    void setDidLoad(bool didLoad);

    Groups m_groups;
    bool m_isLoading = false;
    bool m_didLoad = false;
    quint64 m_generation = 0;
};
