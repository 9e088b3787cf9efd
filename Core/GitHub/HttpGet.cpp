#include "HttpGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// curl_global_init is not safe to race with itself; every handle is made after this ran once.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray trimmedBlanks(QByteArray value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(value[begin]))
        ++begin;
    while (end > begin && blank(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    static_cast<HttpReply*>(context)->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* reply = static_cast<HttpReply*>(context);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    // Each status line starts a new response; only the last one's headers describe the body.
    if (line.startsWith("HTTP/")) {
        reply->headers.clear();
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        reply->headers.append({line.left(colon).trimmed(), trimmedBlanks(line.mid(colon + 1))});
    return size * count;
}

struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

std::optional<QByteArray> HttpReply::header(const QByteArray& name) const
{
    std::optional<QByteArray> value;
    for (const auto& [key, text] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        value = value ? *value + ", " + text : text;
    }
    return value;
}

namespace HttpGet {

Result<HttpReply> perform(const QByteArray& url, const QList<QByteArray>& headerLines,
                          std::chrono::milliseconds timeout)
{
    initialiseCurl();
    const std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle)
        return Result<HttpReply>::failure(QStringLiteral("could not create an HTTP handle"));
    curl_slist* list = nullptr;
    for (const QByteArray& line : headerLines) {
        curl_slist* grown = curl_slist_append(list, line.constData());
        if (!grown) {
            curl_slist_free_all(list);
            return Result<HttpReply>::failure(QStringLiteral("out of memory"));
        }
        list = grown;
    }
    const std::unique_ptr<curl_slist, ListDeleter> headers(list);

    HttpReply reply;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // A worker thread must not take signals; name resolution then cannot be cut short by alarm().
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        const QString text = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        return Result<HttpReply>::failure(text.trimmed());
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    return reply;
}

} // namespace HttpGet
