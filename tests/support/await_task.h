#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace pewmark::test {

// How long `await` lets a task run before the test fails: below every test label's own limit, so a
// coroutine that never resumes fails its test with this message instead of the whole binary being
// killed for time.
inline constexpr std::chrono::milliseconds kAwaitLimit{90'000};

// A task that did not finish within its limit; the test has been failed with the message already.
// It is no std::exception, so that `errorOf` and a test's own catch of std::exception cannot take it
// for the task's own error and carry on.
class AwaitTimedOut {
public:
    explicit AwaitTimedOut(std::string message)
        : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

namespace detail {
// Shared with the running task, which may outlive the `await` that gave up on it.
template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop) {
        outcome->loop->quit();
    }
}
} // namespace detail

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception.
// (QCoro::waitFor alone never returns when the awaited task throws.) A task still running after
// `limit` throws AwaitTimedOut; it is left to finish or hang on its own.
template <typename T> T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kAwaitLimit) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    // Tasks start at once, so a task that never waits is done here already.
    QCoro::Task<> running = detail::capture(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(limit);
        outcome->loop = &loop;
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        const std::string message =
            "test::await: the task did not finish within " + std::to_string(limit.count()) + " ms";
        ADD_FAILURE() << message;
        throw AwaitTimedOut(message);
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

// The message of the exception a task ends with, or "" if it succeeds.
template <typename T> std::string errorOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace pewmark::test
