/*
 * Turns the service, account and secret texts into UTF-8 bytes for SecretServiceBackend and
 * decodes what it reads back. Each call holds m_mutex for the whole backend call, so calls on one
 * store never overlap.
 */
#include "KeychainStore.h"

#include "Security/SecretServiceBackend.h"

#include <QStringDecoder>

#include <string>

namespace {

std::string secretUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Strict decoding: replacing bad bytes would hand a caller a token that can only fail.
std::optional<QString> strictUtf8(const std::string& bytes)
{
    // Stateless: the whole value is decoded in one call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // The access result is still reported, so a readable item with bad bytes reads as reachable
    // with no value.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

KeychainStore::KeychainStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

KeychainStore::Read KeychainStore::read(const QString& account) const
{
    // Held through the backend call, which may block for up to m_timeout.
    std::lock_guard lock(m_mutex);
    const SecretServiceBackend::Lookup found =
        SecretServiceBackend::lookup(secretUtf8(m_service), secretUtf8(account), m_timeout);
    if (!found.bytes)
        return {found.access, std::nullopt};
    return {found.access, strictUtf8(*found.bytes)};
}

bool KeychainStore::set(const QString& secret, const QString& account)
{
    std::lock_guard lock(m_mutex);
    return SecretServiceBackend::store(secretUtf8(m_service), secretUtf8(account), secretUtf8(secret), m_timeout);
}

void KeychainStore::deleteItem(const QString& account)
{
    std::lock_guard lock(m_mutex);
    SecretServiceBackend::clear(secretUtf8(m_service), secretUtf8(account), m_timeout);
}
