/*
 * Runs the accounts screen's GitHub account operations against the store, the keychain and GitHub.
 * Each operation builds or loads an account and stamps it through validatedStamp or stampWith,
 * which ask GitHub for the token's user. It then upserts and flushes the account with
 * storeAndFlush; removal deletes the keychain item before the store entry. The stamping helpers
 * never write, and the two config functions edit only the AppConfig they are given.
 */
#include "AccountManagement.h"

#include "Security/KeychainStore.h"
#include "Services/Store.h"
#include "Util/CancelToken.h"
#include "Util/TarnwickError.h"

#include <algorithm>
#include <utility>

namespace AccountManagement {

namespace {

using Status = GitHubAccount::Status;

std::optional<GitHubAccount> storedAccount(const Store& store, const QString& accountID)
{
    // The first account with the id wins; a later entry with the same id is never returned.
    for (GitHubAccount& account : store.accounts()) {
        if (account.id == accountID)
            return std::move(account);
    }
    return std::nullopt;
}

void storeAndFlush(Store& store, const GitHubAccount& account)
{
    store.upsertAccount(account);
    store.flush();
}

} // namespace

// Both callbacks hold the keychain by reference, so the keychain must outlive the returned writer.
SecretWriter SecretWriter::of(KeychainStore& keychain)
{
    return {[&keychain](const QString& secret, const QString& name) { return keychain.set(secret, name); },
            [&keychain](const QString& name) { keychain.deleteItem(name); }};
}

bool loginMatches(const QString& expected, const QString& resolved)
{
    // Expecting "Octo" accepts a resolved "octo", and an empty expectation accepts any login.
    return expected.isEmpty() || expected.compare(resolved, Qt::CaseInsensitive) == 0;
}

namespace {

GitHubAccount checkedStamp(GitHubAccount account, const GitHubAccess& github, std::optional<QString> token)
{
    if (!token) {
        account.status = Status::tokenInvalid;
        account.lastProblem = QStringLiteral("No token available (Keychain / gh CLI)");
        return account;
    }
    // Cleared before the call so that a success leaves no problem from an earlier check; every
    // failure path below sets a new one.
    account.lastProblem.reset();
    try {
        // The client is the token's only holder, and both go at the end of this block.
        const std::unique_ptr<GitHubClient> client = github.client(*std::exchange(token, std::nullopt));
        const GitHubUser user = client->getAuthenticatedUser();
        if (loginMatches(account.username, user.login)) {
            account.username = user.login;
            account.avatarURL = user.avatarURL;
            account.status = Status::connected;
        } else {
            // A non-empty expected login that differs from GitHub's keeps the stored username and
            // marks the token as another user's.
            account.status = Status::tokenInvalid;
            account.lastProblem =
                QStringLiteral("The token belongs to %1, not to %2.").arg(user.login, account.username);
        }
    } catch (const TarnwickError& error) {
        // Only the auth kind invalidates the token; any other kind of TarnwickError counts as an
        // error.
        account.status = error.kind() == TarnwickError::Kind::auth ? Status::tokenInvalid : Status::error;
        account.lastProblem = error.errorDescription();
    } catch (...) {
        account.status = Status::error;
        account.lastProblem = QStringLiteral("Unknown error.");
    }
    return account;
}

} // namespace

namespace {

GitHubAccount stampWith(GitHubAccount account, const GitHubAccess& github, std::optional<QString> token)
{
    // The unstamped account is kept so that a cancelled check returns it untouched, with its
    // earlier status and problem.
    GitHubAccount checked = checkedStamp(account, github, std::move(token));
    // A check the application broke off as it stopped says nothing about the token.
    return CancelToken::currentCancelled() ? account : checked;
}

} // namespace

GitHubAccount validatedStamp(GitHubAccount account, const GitHubAccess& github)
{
    AuthResolver::Lookup found = github.token(account);
    if (!found.token && found.keyring != KeychainStore::Access::reachable) {
        // A keyring that cannot be asked says nothing about the token: its status stays.
        account.lastProblem = AuthResolver::keyringProblemSentence(found.keyring);
        return account;
    }
    // Reached without a token only when the keyring answered; checkedStamp then marks the token
    // invalid.
    return stampWith(std::move(account), github, std::move(found.token));
}

std::optional<GitHubAccount> addAccount(Store& store, const SecretWriter& secrets, const GitHubAccess& github,
                                        const QString& displayName, const QString& pat)
{
    GitHubAccount account;
    account.id = GitHubAccount::newID();
    account.displayName = displayName;
    account.authType = GitHubAccount::AuthType::pat;
    account.keychainRef = QLatin1String(keychainAccountPrefix) + account.id;
    account.syncEnabled = true;
    account.status = Status::unchecked;
    if (!secrets.set(pat, account.keychainRef))
        return std::nullopt;

    account = validatedStamp(std::move(account), github);
    storeAndFlush(store, account);
    return account;
}

ImportOutcome importAccountFromGh(Store& store, const GitHubAccess& github)
{
    std::optional<GitHubAccount> existing;
    // Only the first stored account whose auth type is ghCLI is refreshed; any others stay as they
    // are.
    for (GitHubAccount& stored : store.accounts()) {
        if (stored.authType == GitHubAccount::AuthType::ghCLI) {
            existing = std::move(stored);
            break;
        }
    }

    GitHubAccount account;
    // An existing account keeps its id, display name, username and avatar; the lookup below
    // decides status and problem afresh.
    account.id = existing ? existing->id : GitHubAccount::newID();
    account.displayName = existing ? existing->displayName : QString::fromLatin1(ghDisplayName);
    if (existing) {
        account.username = existing->username;
        account.avatarURL = existing->avatarURL;
    }
    account.authType = GitHubAccount::AuthType::ghCLI;
    account.syncEnabled = true;
    account.status = Status::unchecked;

    // Resolved once: the validation uses this token, and the reason given is about this lookup.
    // A `gh` account keeps no keychain item, so the keyring plays no part here.
    std::optional<QString> token = github.token(account).token;
    const bool hasLogin = token.has_value();
    ImportOutcome outcome;
    if (!hasLogin) {
        // whyNoGhToken may be unset or give an empty reason; either way the generic sentence is
        // used.
        outcome.problem = github.whyNoGhToken ? github.whyNoGhToken() : QString();
        if (outcome.problem.isEmpty())
            outcome.problem = QStringLiteral("No GitHub login was found for gh.");
        // A new account without a login is neither stored nor returned: outcome.account stays
        // empty.
        if (!existing)
            return outcome;
        // An existing account without a login is stored as tokenInvalid, and the reason stays the
        // lookup's, since the tokenInvalid branch below needs hasLogin.
        account.status = Status::tokenInvalid;
    } else {
        account = stampWith(std::move(account), github, std::exchange(token, std::nullopt));
    }
    // A check cancelled in stampWith returns the account still unchecked: no branch matches, so it
    // is stored with an empty problem.
    if (account.status == Status::connected)
        account.displayName = account.username.isEmpty() ? QString::fromLatin1(ghDisplayName) : account.username;
    else if (hasLogin && account.status == Status::tokenInvalid) {
        outcome.problem = QStringLiteral("GitHub refused the login gh holds, or it belongs to another user than this "
                                         "account. Run \u201cgh auth login\u201d again, then import.");
        if (!existing)
            return outcome;
    } else if (account.status == Status::error) {
        outcome.problem = QStringLiteral("GitHub could not be reached to check the gh login; the account is kept and "
                                         "can be revalidated later.");
    }
    storeAndFlush(store, account);
    outcome.account = account;
    return outcome;
}

std::optional<GitHubAccount> validateAccount(Store& store, const GitHubAccess& github, const QString& accountID)
{
    std::optional<GitHubAccount> account = storedAccount(store, accountID);
    // An unknown id returns before any write, so nothing is flushed, unlike removeAccount.
    if (!account)
        return std::nullopt;
    account = validatedStamp(std::move(*account), github);
    storeAndFlush(store, *account);
    return account;
}

void removeAccount(Store& store, const SecretWriter& secrets, const QString& accountID)
{
    const std::optional<GitHubAccount> account = storedAccount(store, accountID);
    // The keychain item goes first; the store entry is removed even when the account has no item
    // or does not exist.
    if (account && !account->keychainRef.isEmpty())
        secrets.remove(account->keychainRef);
    store.removeAccount(accountID);
    store.flush();
}

void mirrorAccountToConfig(AppConfig& config, const GitHubAccount& account)
{
    const auto entry = std::find_if(config.accounts.begin(), config.accounts.end(),
                                    [&](const GitHubAccount& a) { return a.id == account.id; });
    if (entry != config.accounts.end())
        *entry = account.keepingMembersOf(*entry);
    else
        config.accounts.push_back(account);
}

void removeAccountFromConfig(AppConfig& config, const QString& accountID)
{
    std::erase_if(config.accounts, [&](const GitHubAccount& a) { return a.id == accountID; });
}

} // namespace AccountManagement
