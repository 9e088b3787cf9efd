/*
 * Account operations run their GitHub, keychain and store work through AccountManagement on the
 * GitHub pool, then hand any result to keepAccount. keepAccount copies the account into the
 * configuration and saves it before the caller's callback runs. connectGitHubViaGh builds on
 * importAccountFromGh and adds a sync for a connected account. Removal clears the store first,
 * then the configuration copy, then saves.
 */
#include "AppEnvironment.h"
#include "Env/AccountManagement.h"
#include "Env/GitHubAccess.h"

// The account operations: the work on the GitHub pool (AccountManagement: keychain, token,
// GitHub, store and flush), then the configuration's copy on the main thread, saved.

bool AppEnvironment::loginMatches(const QString& expected, const QString& resolved)
{
    return AccountManagement::loginMatches(expected, resolved);
}

void AppEnvironment::mirrorAccountToConfig(const GitHubAccount& account)
{
    changeConfig([&](AppConfig& config) { AccountManagement::mirrorAccountToConfig(config, account); });
}

// An empty optional answers the caller at once and leaves the configuration untouched. Otherwise
// the callback runs from the save's completion, so the caller sees the account only after the save
// has been started and has finished.
void AppEnvironment::keepAccount(std::optional<GitHubAccount> account, AccountDone done)
{
    if (!account) {
        if (done)
            done(std::nullopt);
        return;
    }
    mirrorAccountToConfig(*account);
    saveConfig([account = std::move(account), done = std::move(done)] {
        if (done)
            done(account);
    });
}

void AppEnvironment::addAccount(const QString& displayName, const QString& pat, AccountDone done)
{
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, displayName, pat] {
            return AccountManagement::addAccount(*store, AccountManagement::SecretWriter::of(*keychain),
                                                 GitHubAccess::live(*keychain), displayName, pat);
        },
        [this, done = std::move(done)](std::optional<GitHubAccount> account) mutable {
            keepAccount(std::move(account), std::move(done));
        });
}

void AppEnvironment::importAccountFromGh(ImportDone done)
{
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain] {
            return AccountManagement::importAccountFromGh(*store, GitHubAccess::live(*keychain));
        },
        [this, done = std::move(done)](AccountManagement::ImportOutcome outcome) mutable {
            keepAccount(std::move(outcome.account),
                        [problem = std::move(outcome.problem), done = std::move(done)](std::optional<GitHubAccount> a) {
                            if (done)
                                done(std::move(a), problem);
                        });
        });
}

void AppEnvironment::connectGitHubViaGh(ImportDone done)
{
    importAccountFromGh([this, done = std::move(done)](std::optional<GitHubAccount> account, QString problem) mutable {
        // Any status other than connected is handed back as is, with its problem. For a connected
        // account, a sync runs first and the problem is replaced by an empty string, whatever the
        // sync summary reports.
        if (!account || account->status != GitHubAccount::Status::connected) {
            if (done)
                done(std::move(account), std::move(problem));
            return;
        }
        syncNow(true, [account = std::move(account), done = std::move(done)](const RemoteSyncSummary&) {
            if (done)
                done(account, QString());
        });
    });
}

void AppEnvironment::validateAccount(const QString& accountID, Done done)
{
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, accountID] {
            return AccountManagement::validateAccount(*store, GitHubAccess::live(*keychain), accountID);
        },
        [this, done = std::move(done)](std::optional<GitHubAccount> account) mutable {
            // The validated account is dropped here; callers learn only that the check and any
            // save have ended.
            keepAccount(std::move(account), [done = std::move(done)](const std::optional<GitHubAccount>&) {
                if (done)
                    done();
            });
        });
}

void AppEnvironment::removeAccount(const QString& accountID, Done done)
{
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, accountID] {
            AccountManagement::removeAccount(*store, AccountManagement::SecretWriter::of(*keychain), accountID);
        },
        [this, accountID, done = std::move(done)]() mutable {
            // This step runs only after the worker's store removal has returned.
            changeConfig([&](AppConfig& config) { AccountManagement::removeAccountFromConfig(config, accountID); });
            saveConfig(std::move(done));
        });
}
