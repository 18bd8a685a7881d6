// Failures as values: Result<T> carries a value or the error text, TRY
// propagates the error of an expression out of the enclosing function.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace framework {

template <typename T> using Result = std::expected<T, std::string>;

namespace detail {

    template <typename T, typename E> T take_value(std::expected<T, E>&& result)
    {
        return std::move(*result);
    }

    template <typename E> void take_value(std::expected<void, E>&&) { }

}

}

// Evaluates to the value of a Result, or returns its error from the caller.
#define TRY(...)                                                                                             \
    ({                                                                                                       \
        auto _try_result = (__VA_ARGS__);                                                                    \
        if (!_try_result)                                                                                    \
            return std::unexpected(std::move(_try_result.error()));                                          \
        ::framework::detail::take_value(std::move(_try_result));                                             \
    })

// The same inside a coroutine that returns a Result.
#define CO_TRY(...)                                                                                          \
    ({                                                                                                       \
        auto _try_result = (__VA_ARGS__);                                                                    \
        if (!_try_result)                                                                                    \
            co_return std::unexpected(std::move(_try_result.error()));                                       \
        ::framework::detail::take_value(std::move(_try_result));                                             \
    })
