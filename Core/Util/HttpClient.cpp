#include "HttpClient.h"

#include "CancelToken.h"

#include <QHostAddress>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// RFC 9110 token characters: anything else in a name would let a caller shape the header block.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// A CR or LF in a value would start a header of the sender's choosing; other controls are refused
// with them because no server accepts them either. A tab is legal inside a value.
bool isFieldValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

void initCurlOnce()
{
    // curl_global_init is not thread-safe in every libcurl build: run it once, before any handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// The request's header lines, freed with the request.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_head); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    bool append(const QByteArray& line)
    {
        curl_slist* grown = curl_slist_append(m_head, line.constData());
        if (grown)
            m_head = grown;
        return grown != nullptr;
    }
    curl_slist* head() const { return m_head; }

private:
    curl_slist* m_head = nullptr;
};

// Where the body goes, and what may stop the transfer midway.
struct Transfer {
    QByteArray* body;
    qint64 maxBodyBytes;
    const CancelToken* token;
    bool tooLarge = false;
    bool cancelled = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* target)
{
    auto* transfer = static_cast<Transfer*>(target);
    const auto length = static_cast<qint64>(size * count);
    // Checked before the bytes are kept: a body past the bound never takes the memory.
    if (length > transfer->maxBodyBytes - transfer->body->size()) {
        transfer->tooLarge = true;
        return 0; // anything but `length` aborts the transfer
    }
    transfer->body->append(data, static_cast<qsizetype>(length));
    return size * count;
}

// Called by curl often while data moves and about once a second while it waits.
int checkCancel(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(target);
    transfer->cancelled = transfer->token && transfer->token->isCancelled();
    return transfer->cancelled ? 1 : 0;
}

size_t writeHeader(char* data, size_t size, size_t count, void* target)
{
    auto* headers = static_cast<HttpHeaders*>(target);
    const QByteArrayView line = QByteArrayView(data, static_cast<qsizetype>(size * count)).trimmed();
    // Each status line starts a new response (interim 1xx, a redirect, a proxy's CONNECT answer):
    // only the last one's fields describe the body we return.
    if (line.startsWith("HTTP/")) {
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->append(line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray());
    }
    return size * count;
}

HttpResponse failed(HttpResponse::Failure failure, const QString& why)
{
    HttpResponse response;
    response.failure = failure;
    response.error = why;
    return response;
}

HttpResponse refusedRequest(const QString& why)
{
    return failed(HttpResponse::Failure::invalidRequest, why);
}

} // namespace

std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const
{
    for (const Field& field : m_fields) {
        if (sameName(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

QList<QByteArray> HttpHeaders::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const Field& field : m_fields) {
        if (sameName(field.first, name))
            found.append(field.second);
    }
    return found;
}

bool HttpClient::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only the canonical spelling of an address: a shorthand such as "127.1" might be read
    // differently by the resolver than by this check.
    const QHostAddress address(host);
    return !address.isNull() && address.toString() == host && address.isLoopback();
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refusedRequest(QStringLiteral("unsupported URL"));
    if (!isToken(request.method))
        return refusedRequest(QStringLiteral("invalid HTTP method"));

    HeaderList headerList;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // The name only: the value may be a secret.
        if (!isToken(name) || !isFieldValue(value))
            return refusedRequest(QStringLiteral("invalid header field ") + QString::fromLatin1(isToken(name) ? name : "?"));
        hasExpect = hasExpect || sameName(name, "expect");
        // "Name;" is curl's spelling of a header sent with an empty value.
        if (!headerList.append(value.isEmpty() ? name + ';' : name + ": " + value))
            return refusedRequest(QStringLiteral("out of memory"));
    }
    // Without this curl pauses a larger upload for a "100 Continue" that many servers never send.
    if (!hasExpect && !headerList.append("Expect:"))
        return refusedRequest(QStringLiteral("out of memory"));

    if (CancelToken::currentCancelled())
        return failed(HttpResponse::Failure::cancelled, QStringLiteral("cancelled"));

    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return refusedRequest(QStringLiteral("cannot create an HTTP handle"));
    CURL* curl = handle.get();

    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toEncoded();
    const bool https = scheme == QLatin1String("https");

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Worker threads must not get SIGALRM from the resolver's time-out.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.head());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (request.followRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Never downgrade: the headers of an https request may carry a token.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    }

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.method == "POST" || !request.body.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
    }

    Transfer transfer{&response.body, std::max<qint64>(request.maxBodyBytes, 0), CancelToken::current()};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.token) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.cancelled)
        return failed(HttpResponse::Failure::cancelled, QStringLiteral("cancelled"));
    if (transfer.tooLarge)
        return failed(HttpResponse::Failure::transport,
                      QStringLiteral("the response body is larger than %1 bytes").arg(transfer.maxBodyBytes));
    if (code != CURLE_OK) {
        const HttpResponse::Failure failure =
            code == CURLE_OPERATION_TIMEDOUT ? HttpResponse::Failure::timedOut : HttpResponse::Failure::transport;
        response = HttpResponse();
        response.failure = failure;
        response.error = QString::fromUtf8(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
        return response;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}
