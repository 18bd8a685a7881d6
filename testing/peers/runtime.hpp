// A small multi-threaded Asio runtime for tests: `run` spawns a coroutine on
// it and waits (bounded) for its result on the calling thread.
//
// Its io_context is shut down at the end but never freed. The process
// runtime's threads (framework/core/runtime.cpp) outlive every test, and a job
// of theirs that resumes a coroutine here posts to this context and only then
// lets go of the work it tracks on it: that can come after this runtime's own
// threads have ended.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvora::testing {

class Runtime {
public:
    explicit Runtime(unsigned threads = 4)
        : m_context(*new Context)
        , m_guard(boost::asio::make_work_guard(m_context))
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { m_context.run(); });
    }
    ~Runtime()
    {
        m_guard.reset();
        m_context.stop();
        for (auto& thread : m_threads)
            thread.join();
        // Destroys what is still queued (and the coroutines it holds); a late
        // post or release from another thread then meets a live object.
        m_context.shutdown();
        retire(m_context);
    }

    template <typename T> std::future<T> spawn(boost::asio::awaitable<T> work)
    {
        return boost::asio::co_spawn(m_context, std::move(work), boost::asio::use_future);
    }

    template <typename T>
    T run(boost::asio::awaitable<T> work, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto future = spawn(std::move(work));
        if (future.wait_for(limit) != std::future_status::ready)
            throw std::runtime_error("test coroutine did not finish in time");
        return future.get();
    }

private:
    struct Context : boost::asio::io_context {
        using boost::asio::io_context::shutdown;
    };

    static void retire(Context& context)
    {
        static std::mutex lock;
        static auto* retired = new std::vector<std::unique_ptr<Context>>;
        std::scoped_lock guard(lock);
        retired->emplace_back(&context);
    }

    Context& m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_threads;
};

}
