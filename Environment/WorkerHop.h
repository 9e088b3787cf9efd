#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

// Runs `work` on `pool` and hands its result to `then` on `context`'s thread, through the event
// loop. When `context` is destroyed first, `then` is never called: the watcher that would call it
// is a child of `context` and goes with it. (QFuture::then(context, ...) asserts in that case on
// Qt 6.4.) `work` must not use `context`: give it copies or objects that outlive the pool.
template <class Work, class Then> void runThen(QThreadPool* pool, QObject* context, Work&& work, Then&& then)
{
    using R = std::invoke_result_t<std::decay_t<Work>>;
    auto* watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, then = std::forward<Then>(then)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<R>)
                             then();
                         else
                             then(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(pool, std::forward<Work>(work)));
}
