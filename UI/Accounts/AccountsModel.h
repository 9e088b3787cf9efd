#pragma once

#include "Models/GitHubAccount.h"
#include "Models/RemoteRepository.h"
#include "Models/RepositoryMapping.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// The Accounts screen's state: one row per GitHub account with its repository and mapping counts,
// and the five account actions, each followed by a fresh read of the store. An action's outcome is
// the reloaded list; an import or sync that brought nothing also leaves a message saying why.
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
    // Why the last import or sync did not (wholly) work; none after one that did.
    const std::optional<QString>& message() const { return m_message; }

    void load(AppEnvironment& env, Done done = {});
    void syncNow(AppEnvironment& env, Done done = {});
    void importFromGh(AppEnvironment& env, Done done = {});
    // `done` gets why nothing was added (the token could not be kept), or none when an account was.
    using AddDone = std::function<void(std::optional<QString> failure)>;
    void addAccount(const QString& displayName, const QString& pat, AppEnvironment& env, AddDone done = {});
    void remove(const QString& accountID, AppEnvironment& env, Done done = {});
    void revalidate(const QString& accountID, AppEnvironment& env, Done done = {});

    // The rows for what the store holds, in the accounts' order.
    static std::vector<Row> buildRows(const std::vector<GitHubAccount>& accounts,
                                      const std::vector<RemoteRepository>& remoteRepos,
                                      const std::vector<RepositoryMapping>& mappings);

Q_SIGNALS:
    void rowsChanged();
    void isBusyChanged(bool busy);
    void messageChanged();

private:
    // Busy from `start` (which calls its argument when the delegate is over) through the reload.
    void act(AppEnvironment& env, std::function<void(Done)> start, Done done);
    void setBusy(bool busy);
    void setMessage(std::optional<QString> message);

    std::vector<Row> m_rows;
    bool m_didLoad = false;
    bool m_isBusy = false;
    std::optional<QString> m_message;
    quint64 m_generation = 0;
};
