#include "AuthResolver.h"

#include "GitHub/GitHubHost.h"
#include "Security/KeychainStore.h"
#include "Util/Shell.h"

namespace {

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

std::optional<QString> fromEnvironment(const char* name)
{
    return nonEmpty(qEnvironmentVariableIsSet(name) ? std::optional(qEnvironmentVariable(name)) : std::nullopt);
}

std::optional<QString> fromGhCli()
{
    const ShellResult result =
        Shell::loginShell(QStringLiteral("gh auth token"), std::nullopt, AuthResolver::ghTimeoutSeconds);
    if (result.exitCode != 0)
        return std::nullopt;
    return nonEmpty(result.stdoutText.trimmed());
}

std::optional<QString> fromGitCredentialHelpers()
{
    const QString request = QStringLiteral("protocol=https\nhost=") + GitHubHost::web + QStringLiteral("\n\n");
    // git must answer from its helpers or not at all: with no helper holding a password it would
    // otherwise ask on the terminal or through an askpass program, and the sync would sit waiting
    // for an answer nobody sees. The runner passes the application's environment unchanged, so the
    // two variables that turn prompting off are set through env(1).
    const ShellResult result = Shell::run(QStringLiteral("/usr/bin/env"),
                                          {QStringLiteral("GIT_TERMINAL_PROMPT=0"), QStringLiteral("GIT_ASKPASS="),
                                           QStringLiteral("/usr/bin/git"), QStringLiteral("-c"),
                                           QStringLiteral("credential.interactive=false"), QStringLiteral("credential"),
                                           QStringLiteral("fill")},
                                          std::nullopt, request, AuthResolver::gitTimeoutSeconds);
    if (result.exitCode != 0)
        return std::nullopt;
    return AuthResolver::passwordFromCredentialOutput(result.stdoutText);
}

} // namespace

namespace AuthResolver {

QString whyNoGhToken()
{
    // A fixed command line: only the login shell's own PATH decides what it finds.
    const ShellResult found = Shell::loginShell(QStringLiteral("command -v gh"), std::nullopt, ghTimeoutSeconds);
    if (found.exitCode != 0 || found.stdoutText.trimmed().isEmpty())
        return QStringLiteral("The gh command-line tool was not found on your login shell's PATH. Install it and run "
                              "\u201cgh auth login\u201d, or add a personal access token instead.");
    return QStringLiteral("gh is installed but holds no GitHub login. Run \u201cgh auth login\u201d in a terminal, "
                          "then import again.");
}

std::optional<QString> passwordFromCredentialOutput(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("password=")))
            continue;
        if (auto password = nonEmpty(line.mid(9).trimmed()))
            return password;
    }
    return std::nullopt;
}

QString keyringProblem(KeychainStore::Access access)
{
    switch (access) {
    case KeychainStore::Access::reachable:
        break;
    case KeychainStore::Access::missing:
        return QStringLiteral("the keyring (Secret Service) is missing or not answering, so the token could not be "
                              "read; the token itself was not checked");
    case KeychainStore::Access::locked:
        return QStringLiteral("the keyring is locked, so the token could not be read; unlock the keyring and sync "
                              "again");
    }
    return {};
}

QString keyringProblemSentence(KeychainStore::Access access)
{
    const QString why = keyringProblem(access);
    return why.isEmpty() ? why : why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

Lookup token(const GitHubAccount& account, const KeychainStore& keychain)
{
    return token(account, [&keychain](const QString& name) { return keychain.read(name); });
}

Lookup token(const GitHubAccount& account, const SecretReader& readSecret)
{
    Lookup out;
    if (!account.keychainRef.isEmpty()) {
        KeychainStore::Read stored = readSecret(account.keychainRef);
        // Returned as stored: a token is never trimmed or otherwise "repaired".
        if (auto value = nonEmpty(std::move(stored.value)))
            return {std::move(value), KeychainStore::Access::reachable};
        out.keyring = stored.access;
    }
    if (account.authType != GitHubAccount::AuthType::ghCLI)
        return out;
    const auto found = [](std::optional<QString> value) {
        return Lookup{std::move(value), KeychainStore::Access::reachable};
    };
    if (auto value = fromEnvironment("GITHUB_TOKEN"))
        return found(std::move(value));
    if (auto value = fromEnvironment("GH_TOKEN"))
        return found(std::move(value));
    if (auto value = fromGhCli())
        return found(std::move(value));
    if (auto value = fromGitCredentialHelpers())
        return found(std::move(value));
    return out;
}

} // namespace AuthResolver
