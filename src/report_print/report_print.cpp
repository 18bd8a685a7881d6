/*
 * Takes the finished bytes of a PDF through a chain of steps: make the folder, prune old files,
 * write a new one, hand its path to the opener. The first failure in making, writing or opening
 * ends the chain and becomes the result's message, while trouble in pruning is at most logged.
 */
#include "src/report_print/report_print.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"

#include "framework/core/files.hpp"
#include "framework/core/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace kelvora::report_print {

namespace fs = std::filesystem;

namespace {

    // "print-report-<ms>-<16 hex digits>.pdf": the milliseconds keep the names
    // in age order, the random part keeps the next name from being guessed (and
    // planted beforehand).
    std::string print_file_name()
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before the epoch counts as 0, so no minus sign gets into the name.
        auto ms
            = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        std::random_device random;
        // Zero padding gives the random part a fixed width: a draw of 0x1f becomes 0000001f.
        return fmt::format("print-report-{}-{:08x}{:08x}.pdf", ms, random(), random());
    }

    // A new file only: never one that is there already, never through a link.
    framework::Result<void> write_new_file(fs::path const& path, std::string const& bytes)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return std::unexpected(os_error_text(errno));
        auto written = framework::write_all(fd, bytes);
        int closed = ::close(fd);
        // Taken right after close, before another call can change errno; it only means something
        // when `closed` is not 0.
        int error = errno;
        if (!written)
            return std::unexpected(os_error_text(written.error()));
        // A close can still report a write that failed late, so success needs both results.
        if (closed != 0)
            return std::unexpected(os_error_text(error));
        return {};
    }

}

void prune_print_files(fs::path const& folder, std::size_t keep)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that is missing or can't be read leaves nothing to prune.
    if (error)
        return;
    std::vector<std::string> names;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        auto name = text::lossy(entries->path().filename().string());
        if (name.starts_with("print-report-") && name.ends_with(".pdf"))
            names.push_back(std::move(name));
    }
    // Text order equals age order as long as the millisecond counts have the same number of
    // digits.
    std::ranges::sort(names);
    // Adding to `i` avoids an unsigned wrap in size minus `keep`: 7 names with `keep` 5 lose
    // indexes 0 and 1, 3 names lose none.
    for (std::size_t i = 0; i + keep < names.size(); ++i) {
        // unlink, not remove: a folder with such a name is never deleted.
        if (::unlink((folder / names[i]).c_str()) != 0)
            framework::log::record(framework::log::Level::Debug, "kelvora_hub_lib::report_print",
                "Старый файл печати {} не удалился: {}", names[i], os_error_text(errno));
    }
}

framework::Task<framework::Result<void>> print_pdf(
    framework::Result<fs::path> folder, pdf_common::OpenPath open, std::string bytes)
{
    if (!folder)
        co_return std::unexpected(fmt::format("No cache folder for the report: {}", folder.error()));
    auto create = [path = *folder]() -> framework::Result<void> {
        std::error_code error;
        // An existing folder is no error here, so only `error` is checked, not the returned bool.
        fs::create_directories(path, error);
        if (error)
            return std::unexpected(os_error_text(error.value()));
        return {};
    };
    auto created = co_await framework::blocking(std::move(create));
    if (!created)
        co_return std::unexpected(fmt::format("The report folder could not be created: {}", created.error()));
    // Runs before the write, so the new file is never a candidate and up to six can remain
    // afterwards.
    prune_print_files(*folder, kKeptPrintFiles);
    auto path = *folder / print_file_name();
    // The job owns its data while the coroutine is suspended; `path` is copied because opening
    // needs it again.
    auto write = [path, bytes = std::move(bytes)] { return write_new_file(path, bytes); };
    auto written = co_await framework::blocking(std::move(write));
    if (!written)
        co_return std::unexpected(
            fmt::format("The report could not be written for printing: {}", written.error()));
    auto opened = open(fs::path(text::lossy(path.string())));
    if (!opened)
        co_return std::unexpected(
            fmt::format("The report could not be opened for printing: {}", opened.error()));
    co_return framework::Result<void>();
}

}
