#include "framework/core/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace framework::runtime {

namespace {

    std::size_t machine_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

    // One task thread per CPU this process may run on, not per CPU of the
    // machine: under an affinity mask more threads only hand work between them.
    std::size_t task_threads()
    {
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return machine_threads();
        return static_cast<std::size_t>(std::max(2, CPU_COUNT(&allowed)));
    }

    // Never destroyed: tasks may still run while static destructors do.
    struct Runtime {
        boost::asio::io_context io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work { io.get_executor() };
        std::vector<std::thread> threads;

        Runtime()
        {
            for (auto count = task_threads(); threads.size() < count;)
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
    static auto* pool = new boost::asio::thread_pool(std::max<std::size_t>(4, machine_threads() * 2));
    return *pool;
}

void post(std::move_only_function<void()> fn) { boost::asio::post(io(), std::move(fn)); }

void spawn_blocking(std::move_only_function<void()> fn) { boost::asio::post(blocking_pool(), std::move(fn)); }

}
