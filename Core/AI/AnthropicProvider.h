#pragma once

#include "AI/AIHttp.h"
#include "AI/AIProvider.h"

#include <QString>
#include <QUrl>

#include <chrono>

// The Anthropic Messages API, authenticated with the user's API key.
class AnthropicProvider final : public AIProvider {
public:
    // The built-in endpoint; the environment variable TARNWICK_ANTHROPIC_URL, when set, replaces
    // it with another whole Messages URL (https, or plain http to this machine, for a test server).
    static constexpr const char* defaultEndpoint = "https://api.anthropic.com/v1/messages";
    static constexpr const char* endpointVariable = "TARNWICK_ANTHROPIC_URL";

    AnthropicProvider(QString apiKey, QString model, std::chrono::milliseconds timeout = AIHttp::requestTimeout);

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }

    QString summarize(const QString& system, const QString& prompt, qint64 maxTokens) const override;

    // The endpoint this process sends to (read anew each time).
    static QString endpoint();

private:
    const QString m_apiKey;
    const QString m_model;
    const std::chrono::milliseconds m_timeout;
};
