// The logging back end: records with a target (the emitting module's path,
// e.g. `kelvora_hub_lib::report_pdf`), a level and a message, filtered by a
// global level and per-target limits, written as
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" (UTC) to standard output
// and to `<directory>/<stem>.log`. Before a record would take a non-empty
// file past the size limit, the file moves to `<stem>_YYYY-MM-DD_HH-MM-SS.log`
// and a new one starts; no earlier file is ever removed. If that name is
// taken, the older file moves aside to the same name with `.bak`; if that is
// taken too, the file gets `<stem>_YYYY-MM-DD_HH-MM-SS_<n>.log` with the
// first free n, so rotations within one second keep every record.
//
// The application limits the modules of its MQTT, SSH and SFTP clients to
// WARN under the targets `mosquitto`, `ssh` and `sftp`: those modules log
// under these names (or below them, `ssh::channel`).
//
// Records reach a Logger through the framework's log front end
// ("framework/core/log.hpp"): install `make_sink(logger)` with `set_sink`.
//
// Thread-safe: every operation takes the logger's one mutex.
#pragma once

#include "framework/core/log.hpp"
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::log {

std::string_view level_name(Level level);

struct TargetLimit {
    std::string target; // applies to this target and to targets below it (`target::…`)
    Level level;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Settings {
    Level level = Level::Debug;
    std::vector<TargetLimit> limits;
    bool to_stdout = true;
    std::optional<std::filesystem::path> directory; // no file output without one
    std::string file_stem = "KelvoraHub";
    std::uintmax_t max_file_size = 40'000;
    Clock clock = [] { return std::chrono::system_clock::now(); };
};

std::string format_line(std::chrono::system_clock::time_point time, std::string_view target, Level level,
    std::string_view message);

class Logger {
public:
    Logger() = default;
    Logger(Logger const&) = delete;
    Logger& operator=(Logger const&) = delete;
    ~Logger();

    // Takes the settings; with a directory, creates it with its parents and
    // opens (or creates, mode 0666 before the umask) the log file for appending.
    std::expected<void, std::string> configure(Settings settings);

    bool enabled(std::string_view target, Level level) const;
    void write(Level level, std::string_view target, std::string_view message);

private:
    bool enabled_locked(std::string_view target, Level level) const;
    std::expected<void, std::string> open_file();
    void rotate();

    mutable std::mutex m_mutex;
    Settings m_settings;
    int m_fd = -1;
    std::uintmax_t m_size = 0;
};

// The framework's sink writing into `logger`.
Sink make_sink(std::shared_ptr<Logger> logger);

// The `plugin:log|log` command: a record from the page. `level` is the page's
// number, 1 (trace) to 5 (error); the target is `webview`, or
// `webview:<location>` when the page names one.
std::expected<void, std::string> log_from_webview(
    Logger& logger, int level, std::string_view message, std::optional<std::string_view> location);

}
