#include "framework/core/log.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace framework::log {

namespace {

    // Never destroyed: work on the blocking pool may still log while static
    // destructors run at exit.
    struct Current {
        // Held shared while a record is in the sink and exclusively to replace
        // it, so that a sink once replaced is never called again: a sink may
        // refer to an object that ends right after replacing it.
        std::shared_mutex mutex;
        std::shared_ptr<Sink const> sink;
    };

    Current& current()
    {
        static auto* value = new Current;
        return *value;
    }

}

void set_sink(Sink sink)
{
    auto next = sink ? std::make_shared<Sink const>(std::move(sink)) : nullptr;
    auto& state = current();
    std::unique_lock lock(state.mutex);
    state.sink.swap(next);
}

void write(Level level, std::string_view target, std::string_view message)
{
    auto& state = current();
    std::shared_lock lock(state.mutex);
    if (state.sink)
        (*state.sink)(level, target, message);
}

}
