#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace pewmark {

// Runs `job` on a thread of the global pool and returns the future of its result, to be co_awaited
// on the calling thread; an exception of the job is rethrown there. For CPU work big enough to
// stall the event loop (a large reply to parse, thousands of rows to build). The job must not
// touch anything the calling thread may use meanwhile.
//
// QFuture hands results out by copy: a large result is best returned behind a shared_ptr.
// Keep the future in a local and co_await that (g++ 12 mishandles lambdas made inside a co_await
// expression).
template <typename Job> QFuture<std::invoke_result_t<Job&>> runInBackground(Job job) {
    using Result = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                job();
            } else {
                promise->addResult(job());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace pewmark
