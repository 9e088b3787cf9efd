/*
 * Implements the token with an atomic flag and a non-blocking eventfd that cancel signals once. A
 * thread-local pointer, set and restored by each Scope, records which token the calling thread
 * works for.
 */
#include "CancelToken.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace {

thread_local const CancelToken* threadToken = nullptr;

} // namespace

CancelToken::CancelToken()
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CancelToken::~CancelToken()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void CancelToken::cancel()
{
    // Only the first cancel gets past the exchange, so the eventfd counter is written at most
    // once.
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    // Never read back: the descriptor stays readable for every poll that comes later.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

const CancelToken* CancelToken::current()
{
    return threadToken;
}

bool CancelToken::currentCancelled()
{
    return threadToken && threadToken->isCancelled();
}

// m_token is declared before m_previous and so is initialised first, which makes get() valid here;
// nested scopes restore their tokens in reverse order.
CancelToken::Scope::Scope(std::shared_ptr<const CancelToken> token)
    : m_token(std::move(token))
    , m_previous(std::exchange(threadToken, m_token.get()))
{
}

CancelToken::Scope::~Scope()
{
    threadToken = m_previous;
}
