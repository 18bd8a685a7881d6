#include <framework/log.h>

#include <memory>
#include <mutex>

namespace framework::log {

namespace {
std::mutex sink_mutex;
std::shared_ptr<Sink const> current_sink;
}

void set_sink(Sink sink)
{
    std::lock_guard lock(sink_mutex);
    current_sink = sink ? std::make_shared<Sink const>(std::move(sink)) : nullptr;
}

void write(Level level, std::string_view target, std::string_view message)
{
    std::shared_ptr<Sink const> sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    if (sink)
        (*sink)(level, target, message);
}

}
