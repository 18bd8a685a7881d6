// Where the framework's own log records go: a level, a target (the emitting
// module's path) and a message. The logging plugin installs the sink that
// writes them; until then records are dropped.
// Threads: any thread may log; the sink is called on the logging thread.
// Once `set_sink` returns, the sink it replaced is neither running nor ever
// called again; a sink must not call `set_sink` itself.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace framework::log {

enum class Level { Trace, Debug, Info, Warn, Error };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

void set_sink(Sink sink);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}
