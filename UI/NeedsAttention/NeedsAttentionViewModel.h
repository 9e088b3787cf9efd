#pragma once

#include "Models/AppConfig.h"
#include "Models/RepoSnapshot.h"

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
    QString detail; // "2 ahead", "14 dirty", "1 behind", "dirty 5d"

    bool operator==(const AttentionItem&) const = default;
};

// Sorts the tracked repositories by their latest scan into the four groups of the Needs Attention
// screen: commits to push, changes to commit, commits to pull, and changes left too long. Lists keep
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
    };

    explicit NeedsAttentionViewModel(QObject* parent = nullptr);

    const std::vector<AttentionItem>& needsPush() const { return m_groups.needsPush; }
    const std::vector<AttentionItem>& needsCommit() const { return m_groups.needsCommit; }
    const std::vector<AttentionItem>& behind() const { return m_groups.behind; }
    const std::vector<AttentionItem>& staleDirty() const { return m_groups.staleDirty; }
    bool isLoading() const { return m_isLoading; }
    bool didLoad() const { return m_didLoad; }
    bool isAllClear() const;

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
