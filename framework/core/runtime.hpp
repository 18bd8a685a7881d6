// The shared asynchronous runtime: one multi-threaded io_context for tasks
// and one thread pool for blocking work, both started on first use and
// living until the process ends. Include "framework/core/task.hpp" for coroutines.
#pragma once

#include <functional>

namespace boost::asio {
class io_context;
class thread_pool;
}

namespace framework::runtime {

// The shared io_context; its threads run from the first call on.
boost::asio::io_context& io();
// The pool for file, hashing, encryption and other blocking work.
boost::asio::thread_pool& blocking_pool();

// Runs `fn` on the runtime without waiting for it.
void post(std::move_only_function<void()> fn);
// Runs `fn` on the blocking pool without waiting for it.
void spawn_blocking(std::move_only_function<void()> fn);

}
