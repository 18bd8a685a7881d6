#include <framework/log.h>

#include <memory>
#include <mutex>

namespace framework::log {

namespace {

// Never destroyed: work on the blocking pool may still log while static
// destructors run at exit.
struct Current {
    std::mutex mutex; // guards sink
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
    auto& state = current();
    std::lock_guard lock(state.mutex);
    state.sink = sink ? std::make_shared<Sink const>(std::move(sink)) : nullptr;
}

void write(Level level, std::string_view target, std::string_view message)
{
    auto& state = current();
    std::shared_ptr<Sink const> sink;
    {
        std::lock_guard lock(state.mutex);
        sink = state.sink;
    }
    if (sink)
        (*sink)(level, target, message);
}

}
