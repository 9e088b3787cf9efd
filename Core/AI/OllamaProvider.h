#pragma once

#include "AI/AIHttp.h"
#include "AI/AIProvider.h"

#include <QString>

#include <chrono>

// The chat API of an Ollama server the user runs (by default on this machine); no authentication.
// The base URL is the user's choice, so plain http is accepted for any host.
class OllamaProvider final : public AIProvider {
public:
    OllamaProvider(QString baseURL, QString model, std::chrono::milliseconds timeout = AIHttp::requestTimeout);

    const QString& baseURL() const { return m_baseURL; }
    const QString& model() const { return m_model; }

    // maxTokens is not sent: the server's own limit applies.
    QString summarize(const QString& system, const QString& prompt, qint64 maxTokens) const override;

private:
    const QString m_baseURL;
    const QString m_model;
    const std::chrono::milliseconds m_timeout;
};
