/*
 * Sends one summary request to the Anthropic messages endpoint and turns the reply into text or an
 * error. summarize first checks the endpoint and the key. It then builds the JSON body and posts
 * it through AIHttp. Network failures, statuses other than 200 and replies without a content array
 * become TarnwickError::msg. Otherwise the text blocks of the content are joined into the answer.
 */
#include "AnthropicProvider.h"

#include "Util/TarnwickError.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A header value may not hold a control character: a line break would let the stored key add
// header fields of its own, and a key pasted with a trailing newline would be sent as such.
bool hasAsciiControl(const QString& text)
{
    for (const QChar c : text) {
        // Catches the characters below 0x20 and DEL. For example, a key pasted with a trailing
        // newline ends in U+000A and is rejected.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

AnthropicProvider::AnthropicProvider(QString apiKey, QString model, std::chrono::milliseconds timeout)
    : m_apiKey(std::move(apiKey))
    , m_model(std::move(model))
    , m_timeout(timeout)
{
}

QString AnthropicProvider::endpoint()
{
    // An environment variable that is unset or empty falls back to the default endpoint.
    const QString configured = qEnvironmentVariable(endpointVariable);
    return configured.isEmpty() ? QString::fromLatin1(defaultEndpoint) : configured;
}

QString AnthropicProvider::summarize(const QString& system, const QString& prompt, qint64 maxTokens) const
{
    const QUrl url(endpoint(), QUrl::StrictMode);
    // Because of loopbackOnly, an endpoint taken from the environment may use plain http only on a
    // loopback host, never across a network.
    if (!AIHttp::isUsableEndpoint(url, AIHttp::PlainHttp::loopbackOnly))
        throw TarnwickError::msg(QStringLiteral("Anthropic: invalid endpoint URL"));
    if (hasAsciiControl(m_apiKey))
        throw TarnwickError::msg(QStringLiteral("Anthropic: the API key contains a control character"));

    const json body = {
        {"model", utf8(m_model)},
        {"max_tokens", maxTokens},
        {"system", utf8(system)},
        {"messages", json::array({{{"role", "user"}, {"content", utf8(prompt)}}})},
    };
    // With the replace handler, invalid UTF-8 in the model, system or prompt text becomes a
    // replacement character instead of making dump throw.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    const HttpResponse response =
        AIHttp::postJson(url, {{"x-api-key", m_apiKey.toUtf8()}, {"anthropic-version", "2023-06-01"}},
                         QByteArray(text.data(), static_cast<qsizetype>(text.size())), m_timeout);

    if (!response.hasResponse())
        throw TarnwickError::msg(QStringLiteral("Anthropic: network error: ") + response.error);
    // A response whose status is not positive is rejected before its body is read.
    if (response.status <= 0)
        throw TarnwickError::msg(QStringLiteral("Anthropic: invalid response"));

    // Parsing is done without exceptions, so a body that is not JSON yields a discarded value.
    // Anything that is not an object is reset to null, so the checks below see only an object or
    // null.
    json reply = json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!reply.is_object())
        reply = json();

    if (response.status != 200) {
        // For example, a 401 reply whose error.message is "invalid x-api-key" gives "Anthropic API
        // 401: invalid x-api-key". Without such a message, the text is just the status.
        QString text = QStringLiteral("Anthropic API ") + QString::number(response.status);
        if (reply.is_object()) {
            const auto error = reply.find("error");
            if (error != reply.end() && error->is_object()) {
                const auto message = error->find("message");
                if (message != error->end() && message->is_string())
                    text += QStringLiteral(": ") + QString::fromStdString(message->get<std::string>());
            }
        }
        throw TarnwickError::msg(text);
    }

    const auto content = reply.is_object() ? reply.find("content") : reply.end();
    // content must be an array whose every element is an object. An empty array passes and
    // produces an empty answer.
    const bool arrayOfObjects =
        content != reply.end() && content->is_array() &&
        std::all_of(content->begin(), content->end(), [](const json& e) { return e.is_object(); });
    if (!arrayOfObjects)
        throw TarnwickError::msg(QStringLiteral("Anthropic: missing content in response"));

    QString answer;
    // Only blocks of type "text" that carry a string text contribute. Other blocks are skipped,
    // and the texts are joined with no separator.
    for (const json& block : *content) {
        const auto type = block.find("type");
        const auto blockText = block.find("text");
        if (type != block.end() && type->is_string() && type->get<std::string>() == "text" &&
            blockText != block.end() && blockText->is_string())
            answer += QString::fromStdString(blockText->get<std::string>());
    }
    return answer;
}
