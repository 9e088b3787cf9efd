#include "OwnThreads.h"

namespace OwnThreads {

QThreadPool& pool()
{
    static QThreadPool* const threads = [] {
        auto* made = new QThreadPool;
        // Far more than any test runs at once, so every task starts on a thread of its own at once.
        made->setMaxThreadCount(256);
        return made;
    }();
    return *threads;
}

} // namespace OwnThreads
