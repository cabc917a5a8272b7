#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pewmark::test {

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception.
// (QCoro::waitFor alone never returns when the awaited task throws.)
namespace detail {
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error) {
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
}
inline QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr& error) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

template <typename T> T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::capture(std::move(task), error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        QCoro::waitFor(detail::capture(std::move(task), result, error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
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
