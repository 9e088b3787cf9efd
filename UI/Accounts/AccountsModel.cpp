/*
 * Holds the Accounts screen's state and runs its account actions through AppEnvironment's
 * asynchronous calls. Each action goes through act(): busy is set, the action's start delegate
 * runs, and when it calls back, load() reads the inventory again. Only after that reload answers
 * is busy cleared and the caller's done invoked. load() numbers each request with m_generation, so
 * only the newest answer replaces the rows. Callbacks hold a QPointer, so a destroyed model is
 * never touched. buildRows() counts each account's remote repositories and how many of them a
 * mapped mapping points at.
 */
#include "AccountsModel.h"

#include "Env/SyncOutcome.h"
#include "Environment/AppEnvironment.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

AccountsViewModel::AccountsViewModel(QObject* parent)
    : QObject(parent)
{
}

void AccountsViewModel::setBusy(bool busy)
{
    // Emits only on a change, so listeners never see a repeated busy signal.
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged(busy);
}

void AccountsViewModel::setMessage(std::optional<QString> message)
{
    // An empty message counts as none, so an empty problem string from a delegate hides the label
    // just as nullopt does.
    if (message && message->isEmpty())
        message.reset();
    if (m_message == message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

std::vector<AccountsViewModel::Row> AccountsViewModel::buildRows(const std::vector<GitHubAccount>& accounts,
                                                                 const std::vector<RemoteRepository>& remoteRepos,
                                                                 const std::vector<RepositoryMapping>& mappings)
{
    QSet<QString> mapped;
    for (const RepositoryMapping& m : mappings)
        if (m.kind == RepositoryMappingKind::mapped && m.remoteRepoID)
            mapped.insert(*m.remoteRepoID);
    // operator[] default-constructs a Row with zero counts for an account seen first; a repo whose
    // account is not in `accounts` gets a Row here that never reaches the output.
    QHash<QString, Row> counts;
    for (const RemoteRepository& repo : remoteRepos) {
        Row& r = counts[repo.accountID];
        ++r.reposCount;
        // Example: repos r1 and r2 of account A, with only r1 in `mapped`, give A a reposCount of
        // 2 and a mappedCount of 1.
        r.mappedCount += mapped.contains(repo.id) ? 1 : 0;
    }
    std::vector<Row> rows;
    rows.reserve(accounts.size());
    for (const GitHubAccount& account : accounts) {
        // value() yields a zero-count Row for an account with no remote repository, so every
        // account still gets its row.
        const Row c = counts.value(account.id);
        rows.push_back({account, c.reposCount, c.mappedCount});
    }
    return rows;
}

void AccountsViewModel::load(AppEnvironment& env, Done done)
{
    // Incrementing before the call gives each load a distinct generation, and any later load()
    // makes every earlier captured value stale.
    const quint64 generation = ++m_generation;
    env.accountsInventory(
        [self = QPointer(this), generation, done = std::move(done)](AppEnvironment::AccountsInventory in) {
            if (!self)
                return;
            // An older load answering late leaves the newer rows alone, and still ends its action.
            if (generation == self->m_generation) {
                self->m_rows = buildRows(in.accounts, in.remoteRepos, in.mappings);
                self->m_didLoad = true;
                Q_EMIT self->rowsChanged();
            }
            if (done)
                done();
        });
}

void AccountsViewModel::act(AppEnvironment& env, std::function<void(Done)> start, Done done)
{
    setBusy(true);
    QPointer self(this);
    // `env` is captured by reference, so it must outlive the action; if the model is gone when the
    // delegate finishes, the reload and `done` are skipped.
    start([self, &env, done = std::move(done)]() mutable {
        if (!self)
            return;
        self->load(env, [self, done = std::move(done)] {
            if (!self)
                return;
            // Busy is cleared only after the reload has answered, so the buttons stay disabled
            // until the fresh rows are in.
            self->setBusy(false);
            if (done)
                done();
        });
    });
}

void AccountsViewModel::syncNow(AppEnvironment& env, Done done)
{
    QPointer self(this);
    act(
        env,
        [self, &env](Done next) {
            env.syncNow(true, [self, &env, next](const RemoteSyncSummary& summary) {
                if (self)
                    self->setMessage(SyncOutcome::problem(summary, env.config().accounts));
                next();
            });
        },
        std::move(done));
}

void AccountsViewModel::importFromGh(AppEnvironment& env, Done done)
{
    QPointer self(this);
    act(
        env,
        [self, &env](Done next) {
            env.importAccountFromGh([self, next](const std::optional<GitHubAccount>&, const QString& problem) {
                if (self)
                    self->setMessage(problem);
                next();
            });
        },
        std::move(done));
}

void AccountsViewModel::addAccount(const QString& displayName, const QString& pat, AppEnvironment& env, AddDone done)
{
    // Shared between the delegate, which fills it, and the final done, which runs after the
    // reload; it stays empty when an account was added.
    auto failure = std::make_shared<std::optional<QString>>();
    QPointer self(this);
    act(
        env,
        [self, &env, displayName, pat, failure](Done next) {
            env.addAccount(displayName, pat, [self, next, failure](const std::optional<GitHubAccount>& account) {
                // A new account makes an earlier "nothing was imported or synced" stale.
                if (account && self)
                    self->setMessage(std::nullopt);
                if (!account)
                    *failure = tr("The token could not be saved: no Secret Service (keyring) accepted it, so no "
                                  "account was added. Start your keyring (for example GNOME Keyring) and try again, "
                                  "or import the gh login instead.");
                next();
            });
        },
        [failure, done = std::move(done)] {
            if (done)
                done(*failure);
        });
}

void AccountsViewModel::remove(const QString& accountID, AppEnvironment& env, Done done)
{
    act(
        env, [&env, accountID](Done next) { env.removeAccount(accountID, next); }, std::move(done));
}

void AccountsViewModel::revalidate(const QString& accountID, AppEnvironment& env, Done done)
{
    act(
        env, [&env, accountID](Done next) { env.validateAccount(accountID, next); }, std::move(done));
}
