#pragma once

#include "Models/ReportRecords.h"
#include "Models/SyncState.h"

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class AppEnvironment;

// Where every repository stands: the inventory sorted into five lists by its mapping, its archive
// flag and its stored sync status.
class RepoBacklogViewModel : public QObject {
    Q_OBJECT

public:
    struct Item {
        QString id;
        QString name;
        QString detail;
        bool isPrivate = false;
        bool isArchived = false;
    };
    struct Lists {
        std::vector<Item> active;
        std::vector<Item> needsCleanup;
        std::vector<Item> remoteOnly;
        std::vector<Item> stale;
        std::vector<Item> localOnly;
        // Only while no GitHub account is connected: repositories whose trouble is only that GitHub
        // could not be asked (no account to ask with), which says nothing about them.
        std::vector<Item> noAccount;
    };

    explicit RepoBacklogViewModel(QObject* parent = nullptr);

    const Lists& lists() const { return m_lists; }
    bool didLoad() const { return m_didLoad; }
    bool isEmpty() const;

    void load(AppEnvironment& env, std::function<void()> done = {});

    static bool isCleanupStatus(SyncStateStatus status);
    // The cleanup statuses that only say GitHub could not be asked (no account, no access).
    static bool isUncheckedStatus(SyncStateStatus status);
    static Lists sort(const std::vector<InventoryRow>& rows,
                      const std::map<SyncStateStatus, std::vector<V2RepoLine>>& groups, bool accountConnected = true);

Q_SIGNALS:
    void changed();

private:
    Lists m_lists;
    bool m_didLoad = false;
    quint64 m_generation = 0;
};
