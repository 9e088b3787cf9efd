#pragma once

#include "Models/BranchRecord.h"
#include "Models/RepoConfig.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// The state of the Branches screen: the tracked repositories to pick from, the picked one, its
// branch records as the last GitHub sync stored them (newest last commit first) and the name
// filter. Reads only. A branch list that answers for a selection no longer current, or after a
// newer read began, is dropped; so is every answer once the model is gone.
class BranchesViewModel : public QObject {
    Q_OBJECT

public:
    struct RepoOption {
        QString id;
        QString name;
        bool operator==(const RepoOption&) const = default;
    };

    static constexpr int staleAfterDays = 30;

    explicit BranchesViewModel(QObject* parent = nullptr);

    const std::vector<RepoOption>& repos() const { return m_repos; }
    const std::optional<QString>& selectedRepoID() const { return m_selectedRepoID; }
    void setSelectedRepoID(const std::optional<QString>& id);
    const std::vector<BranchRecord>& branches() const { return m_branches; }
    // Whether the selected repository has a remote at all, by its latest scan or its configuration.
    bool hasRemote() const { return m_hasRemote; }
    bool didLoad() const { return m_didLoad; }
    bool isLoading() const { return m_isLoading; }
    const QString& branchSearch() const { return m_branchSearch; }
    void setBranchSearch(const QString& text);

    std::vector<BranchRecord> filteredBranches() const;
    bool isEmpty() const;

    void load(AppEnvironment& env, std::function<void()> done = {});
    void loadBranches(AppEnvironment& env, std::function<void()> done = {});

    // The options for the tracked repositories, sorted by name without regard to case (equal names
    // keep configuration order).
    static std::vector<RepoOption> options(const std::vector<RepoConfig>& repositories);
    // Newest last commit first; undated records after every dated one; ties keep their order.
    static void sortNewestFirst(std::vector<BranchRecord>& records);
    // The records whose name holds `search` (trimmed of blanks and tabs, case ignored), in order.
    static std::vector<BranchRecord> filter(const std::vector<BranchRecord>& records, const QString& search);
    // Older than staleAfterDays days at `now`, measured exactly; never without a date.
    static bool isStale(const BranchRecord& record, const QDateTime& now);

Q_SIGNALS:
    void reposChanged();
    void selectedRepoIDChanged();
    void branchesChanged();
    void didLoadChanged(bool didLoad);
    void isLoadingChanged(bool loading);
    void branchSearchChanged();

private:
    void setDidLoad(bool didLoad);
    void setIsLoading(bool loading);

    std::vector<RepoOption> m_repos;
    std::optional<QString> m_selectedRepoID;
    std::vector<BranchRecord> m_branches;
    bool m_hasRemote = true;
    bool m_didLoad = false;
    bool m_isLoading = false;
    QString m_branchSearch;
    quint64 m_generation = 0;
};
