// Runs a task on the runtime and waits for its result. A task still running
// after a minute throws, so the test fails at the line that started it
// instead of hanging.
#pragma once

#include "framework/core/runtime.hpp"
#include "framework/core/task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <source_location>
#include <stdexcept>
#include <string>

namespace bambu_tests {

template <typename T>
T wait(framework::Task<T> task, std::source_location where = std::source_location::current())
{
    auto future = boost::asio::co_spawn(framework::runtime::io(), std::move(task), boost::asio::use_future);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error(
            "the call at line " + std::to_string(where.line()) + " did not finish within 60 s");
    return future.get();
}

}
