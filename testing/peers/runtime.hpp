// A small multi-threaded Asio runtime for tests: `run` spawns a coroutine on
// it and waits (bounded) for its result on the calling thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvora::testing {

class Runtime {
public:
    explicit Runtime(unsigned threads = 4)
        : m_guard(boost::asio::make_work_guard(context))
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { context.run(); });
    }
    ~Runtime()
    {
        m_guard.reset();
        context.stop();
        for (auto& thread : m_threads)
            thread.join();
    }

    template <typename T>
    std::future<T> spawn(boost::asio::awaitable<T> work)
    {
        return boost::asio::co_spawn(context, std::move(work), boost::asio::use_future);
    }

    template <typename T>
    T run(boost::asio::awaitable<T> work, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto future = spawn(std::move(work));
        if (future.wait_for(limit) != std::future_status::ready)
            throw std::runtime_error("test coroutine did not finish in time");
        return future.get();
    }

    boost::asio::io_context context;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_threads;
};

}
