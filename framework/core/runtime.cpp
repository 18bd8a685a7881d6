#include "framework/core/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace framework::runtime {

namespace {

    std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

    // Never destroyed: tasks may still run while static destructors do.
    struct Runtime {
        boost::asio::io_context io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work { io.get_executor() };
        std::vector<std::thread> threads;

        Runtime()
        {
            for (std::size_t i = 0; i < worker_count(); ++i)
                threads.emplace_back([this] { io.run(); });
            for (auto& thread : threads)
                thread.detach();
        }
    };

}

boost::asio::io_context& io()
{
    static auto* runtime = new Runtime;
    return runtime->io;
}

boost::asio::thread_pool& blocking_pool()
{
    static auto* pool = new boost::asio::thread_pool(std::max<std::size_t>(4, worker_count() * 2));
    return *pool;
}

void post(std::move_only_function<void()> fn) { boost::asio::post(io(), std::move(fn)); }

void spawn_blocking(std::move_only_function<void()> fn) { boost::asio::post(blocking_pool(), std::move(fn)); }

}
