#pragma once

#include <functional>
#include <utility>

// The `then` of a query that hands its answer to the caller's callback, when it gave one.
template <class T> auto deliver(std::function<void(T)> done)
{
    return [done = std::move(done)](T value) {
        if (done)
            done(std::move(value));
    };
}
