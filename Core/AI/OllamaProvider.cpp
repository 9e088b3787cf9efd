/*
 * Sends one non-streaming chat request to an Ollama server and returns the text of its reply.
 * summarize builds the /api/chat URL from the configured base and checks it with AIHttp, allowing
 * plain http for any host. It then posts the model, one system message and one user message as
 * JSON. It throws TarnwickError for an unusable URL, a network failure, a status other than 200,
 * or a reply without a string message.content.
 */
#include "OllamaProvider.h"

#include "Util/TarnwickError.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// QString::toStdString yields UTF-8, which is the encoding the JSON library expects of its
// strings.
std::string utf8Text(const QString& text)
{
    return text.toStdString();
}

} // namespace

OllamaProvider::OllamaProvider(QString baseURL, QString model, std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL))
    , m_model(std::move(model))
    , m_timeout(timeout)
{
}

QString OllamaProvider::summarize(const QString& system, const QString& prompt, qint64 /*maxTokens*/) const
{
    QString base = m_baseURL;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/api/chat"), QUrl::StrictMode);
    if (!AIHttp::isUsableEndpoint(url, AIHttp::PlainHttp::allowed))
        throw TarnwickError::msg(QStringLiteral("Ollama: invalid base URL"));

    const json body = {
        {"model", utf8Text(m_model)},
        {"messages",
         json::array({{{"role", "system"}, {"content", utf8Text(system)}}, {{"role", "user"}, {"content", utf8Text(prompt)}}})},
        {"stream", false},
    };
    // Invalid UTF-8 is replaced rather than thrown on, so a malformed prompt still yields a
    // request body instead of an exception from dump.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    const HttpResponse response =
        AIHttp::postJson(url, {}, QByteArray(text.data(), static_cast<qsizetype>(text.size())), m_timeout);

    if (!response.hasResponse())
        throw TarnwickError::msg(QStringLiteral("Ollama: network error: ") + response.error);
    // Any status other than 200 is refused, including other 2xx codes; a status of zero or below
    // is reported as -1.
    if (response.status != 200)
        throw TarnwickError::msg(QStringLiteral("Ollama API ") +
                                 QString::number(response.status > 0 ? response.status : -1));

    // Parsing does not throw: a body that is not JSON gives a discarded value, which fails
    // is_object and so reaches the missing-content error.
    const json reply = json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (reply.is_object()) {
        const auto message = reply.find("message");
        if (message != reply.end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string())
                return QString::fromStdString(content->get<std::string>());
        }
    }
    throw TarnwickError::msg(QStringLiteral("Ollama: missing message.content in response"));
}
