#include "framework/plugins/log/log.hpp"

#include "framework/core/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framework::log {

namespace {

    std::tm utc(std::chrono::system_clock::time_point time)
    {
        std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        std::tm parts {};
        gmtime_r(&seconds, &parts);
        return parts;
    }

    bool path_exists(std::filesystem::path const& path)
    {
        std::error_code error;
        return std::filesystem::exists(path, error);
    }

}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    return "?";
}

std::string format_line(std::chrono::system_clock::time_point time, std::string_view target, Level level,
    std::string_view message)
{
    auto t = utc(time);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", t.tm_year + 1900, t.tm_mon + 1,
        t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, target, level_name(level), message);
}

Logger::~Logger()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<void, std::string> Logger::configure(Settings settings)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_settings = std::move(settings);
    if (!m_settings.directory)
        return {};
    std::error_code error;
    std::filesystem::create_directories(*m_settings.directory, error);
    if (error)
        return std::unexpected(fmt::format(
            "cannot create log directory {}: {}", m_settings.directory->string(), error.message()));
    return open_file();
}

std::expected<void, std::string> Logger::open_file()
{
    auto path = *m_settings.directory / (m_settings.file_stem + ".log");
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return std::unexpected(
            fmt::format("cannot open log file {}: {}", path.string(), std::strerror(errno)));
    struct stat status { };
    m_size = ::fstat(m_fd, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
    return {};
}

bool Logger::enabled(std::string_view target, Level level) const
{
    std::lock_guard lock(m_mutex);
    return enabled_locked(target, level);
}

bool Logger::enabled_locked(std::string_view target, Level level) const
{
    if (level < m_settings.level)
        return false;
    for (auto const& limit : m_settings.limits) {
        bool below = target.size() > limit.target.size() && target.starts_with(limit.target)
            && target.substr(limit.target.size()).starts_with("::");
        if (target == limit.target || below)
            return level >= limit.level;
    }
    return true;
}

void Logger::rotate()
{
    auto const& dir = *m_settings.directory;
    auto const& stem = m_settings.file_stem;
    auto t = utc(m_settings.clock());
    auto stamp = fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
        t.tm_hour, t.tm_min, t.tm_sec);
    auto dated = dir / fmt::format("{}_{}.log", stem, stamp);
    if (path_exists(dated)) {
        auto bak = dated;
        bak += ".bak";
        if (!path_exists(bak)) {
            std::error_code ignored;
            std::filesystem::rename(dated, bak, ignored);
        } else {
            // Both taken within this second: a counter keeps every earlier file.
            for (unsigned n = 1; path_exists(dated); ++n)
                dated = dir / fmt::format("{}_{}_{}.log", stem, stamp, n);
        }
    }
    std::error_code error;
    std::filesystem::rename(dir / (stem + ".log"), dated, error);
    if (error)
        return; // keep writing to the current file rather than lose records
    ::close(m_fd);
    m_fd = -1;
    (void)open_file();
}

void Logger::write(Level level, std::string_view target, std::string_view message)
{
    std::lock_guard lock(m_mutex);
    if (!enabled_locked(target, level))
        return;
    auto line = format_line(m_settings.clock(), target, level, message);
    if (m_settings.to_stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (m_fd < 0)
        return;
    if (m_size > 0 && m_size + line.size() > m_settings.max_file_size)
        rotate();
    if (m_fd >= 0 && framework::write_all(m_fd, line))
        m_size += line.size();
}

Sink make_sink(std::shared_ptr<Logger> logger)
{
    return [logger = std::move(logger)](Level level, std::string_view target, std::string_view message) {
        logger->write(level, target, message);
    };
}

std::expected<void, std::string> log_from_webview(
    Logger& logger, int level, std::string_view message, std::optional<std::string_view> location)
{
    // The page numbers its levels from 1 (trace) to 5 (error).
    if (level < 1 || level > 5)
        return std::unexpected(fmt::format("invalid log level {}", level));
    std::string target = "webview";
    if (location && !location->empty())
        target = fmt::format("webview:{}", *location);
    logger.write(static_cast<Level>(level - 1), target, message);
    return {};
}

}
