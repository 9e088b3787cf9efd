#include "AI/AISummaryService.h"
#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "SecretServiceCheck.h"
#include "Security/KeychainStore.h"
#include "TestRegistry.h"

#include <QTest>
#include <QUuid>

// Which provider the preferences give, and with what.
class ProviderChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosesFromThePreferences_data()
    {
        QTest::addColumn<AIPrefs::Provider>("choice");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("expected"); // "none", "anthropic" or "ollama"

        const std::optional<QString> key = QStringLiteral("sk-key");
        QTest::newRow("disabled") << AIPrefs::Provider::disabled << key << QStringLiteral("none");
        QTest::newRow("anthropic without a key")
            << AIPrefs::Provider::anthropic << std::optional<QString>() << QStringLiteral("none");
        QTest::newRow("anthropic with an empty key")
            << AIPrefs::Provider::anthropic << std::optional<QString>(QString()) << QStringLiteral("none");
        QTest::newRow("anthropic with a key") << AIPrefs::Provider::anthropic << key << QStringLiteral("anthropic");
        QTest::newRow("anthropic key kept as stored")
            << AIPrefs::Provider::anthropic << std::optional<QString>(QStringLiteral(" sk-key "))
            << QStringLiteral("anthropic");
        QTest::newRow("ollama needs no key")
            << AIPrefs::Provider::ollama << std::optional<QString>() << QStringLiteral("ollama");
    }

    void choosesFromThePreferences()
    {
        QFETCH(AIPrefs::Provider, choice);
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, expected);
        AIPrefs prefs;
        prefs.provider = choice;
        prefs.anthropicModel = QStringLiteral("model-a");
        prefs.ollamaModel = QStringLiteral("model-o");
        // Not checked here: a bad base URL fails only when the provider is used.
        prefs.ollamaBaseURL = QStringLiteral("not a url");

        const std::shared_ptr<const AIProvider> provider = AISummaryService::provider(prefs, key);

        if (expected == QLatin1String("none")) {
            QVERIFY(!provider);
        } else if (expected == QLatin1String("anthropic")) {
            const auto* anthropic = dynamic_cast<const AnthropicProvider*>(provider.get());
            QVERIFY(anthropic);
            QCOMPARE(anthropic->apiKey(), *key);
            QCOMPARE(anthropic->model(), QStringLiteral("model-a"));
        } else {
            const auto* ollama = dynamic_cast<const OllamaProvider*>(provider.get());
            QVERIFY(ollama);
            QCOMPARE(ollama->baseURL(), QStringLiteral("not a url"));
            QCOMPARE(ollama->model(), QStringLiteral("model-o"));
        }
    }

    // Through the real Secret Service of scripts/test-session, when it runs.
    void readsTheKeyFromTheKeychainEachTime()
    {
        TARNWICK_NEEDS_SECRET_SERVICE();
        KeychainStore keychain(QStringLiteral("com.orvel.tarnwick"));
        AIPrefs prefs;
        prefs.provider = AIPrefs::Provider::anthropic;
        prefs.keychainRef = QStringLiteral("com.orvel.tarnwick.ai.key.") + QUuid::createUuid().toString(QUuid::Id128);

        QVERIFY(!AISummaryService::provider(prefs, keychain));
        QVERIFY(keychain.set(QStringLiteral("sk-first"), prefs.keychainRef));
        const auto first = AISummaryService::provider(prefs, keychain);
        QVERIFY(keychain.set(QStringLiteral("sk-second"), prefs.keychainRef));
        const auto second = AISummaryService::provider(prefs, keychain);
        keychain.deleteItem(prefs.keychainRef);

        QCOMPARE(dynamic_cast<const AnthropicProvider&>(*first).apiKey(), QStringLiteral("sk-first"));
        QCOMPARE(dynamic_cast<const AnthropicProvider&>(*second).apiKey(), QStringLiteral("sk-second"));
    }
};

TARNWICK_TEST(ProviderChoiceTest)
#include "ProviderChoiceTest.moc"
