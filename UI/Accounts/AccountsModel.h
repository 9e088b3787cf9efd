#pragma once

#include "Models/GitHubAccount.h"
#include "Models/RemoteRepository.h"
#include "Models/RepositoryMapping.h"

#include <QObject>

#include <functional>
#include <vector>

class AppEnvironment;

// The Accounts screen's state: one row per GitHub account with its repository and mapping counts,
// and the five account actions, each followed by a fresh read of the store. It shows no messages:
// an action's outcome is the reloaded list.
class AccountsViewModel : public QObject {
    Q_OBJECT

public:
    struct Row {
        GitHubAccount account;
        qint64 reposCount = 0;
        qint64 mappedCount = 0;
    };
    using Done = std::function<void()>;

    explicit AccountsViewModel(QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    bool didLoad() const { return m_didLoad; }
    bool isBusy() const { return m_isBusy; }

    void load(AppEnvironment& env, Done done = {});
    void syncNow(AppEnvironment& env, Done done = {});
    void importFromGh(AppEnvironment& env, Done done = {});
    void addAccount(const QString& displayName, const QString& pat, AppEnvironment& env, Done done = {});
    void remove(const QString& accountID, AppEnvironment& env, Done done = {});
    void revalidate(const QString& accountID, AppEnvironment& env, Done done = {});

    // The rows for what the store holds, in the accounts' order.
    static std::vector<Row> buildRows(const std::vector<GitHubAccount>& accounts,
                                      const std::vector<RemoteRepository>& remoteRepos,
                                      const std::vector<RepositoryMapping>& mappings);

Q_SIGNALS:
    void rowsChanged();
    void isBusyChanged(bool busy);

private:
    // Busy from `start` (which calls its argument when the delegate is over) through the reload.
    void act(AppEnvironment& env, std::function<void(Done)> start, Done done);
    void setBusy(bool busy);

    std::vector<Row> m_rows;
    bool m_didLoad = false;
    bool m_isBusy = false;
    quint64 m_generation = 0;
};
