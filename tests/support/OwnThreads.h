#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// Work a test needs running at the same time as other work (blocking clients, a caller that waits
// on a gate). Qt's global pool holds only as many threads as the machine has cores, so on two cores
// a third blocked client would never start; these threads are never capped by the core count.
namespace OwnThreads {

QThreadPool& pool();

template <class Work> auto run(Work&& work)
{
    return QtConcurrent::run(&pool(), std::forward<Work>(work));
}

} // namespace OwnThreads
