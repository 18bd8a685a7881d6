/*
 * Holds the file primitives of the secret store: replacing a file for its owner only, reading a
 * regular file, and renaming one out of the way. Both write calls end in `replace_owner_only`,
 * which takes the target's lock and leaves the replacement itself to `framework::replace_durably`.
 * Errors travel as errno values, and `os_error_text` turns them into words where a person is to
 * read them.
 */
#include "libs/common/owner_only_write/owner_only_write.hpp"

#include "framework/core/files.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

    // One writer at a time per target, so concurrent saves of one file land one
    // after the other. Targets share a lock only when their names hash alike,
    // which costs a wait and nothing else.
    std::mutex& writer_lock(std::filesystem::path const& target)
    {
        static std::array<std::mutex, 32> locks;
        return locks[std::hash<std::string> {}(target.string()) % locks.size()];
    }

}

std::string os_error_text(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::expected<std::string, int> read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<std::optional<std::string>, int> read_regular_file(std::filesystem::path const& path)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting, and O_NOFOLLOW makes a
    // link as the last path component fail. What kind of file was opened is asked of the
    // descriptor below, so the path cannot change in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(errno);
    }
    struct stat info { };
    // EINVAL stands for whatever is neither folder nor regular file, such as a pipe. Errors are
    // stored before the close, which may change errno.
    std::expected<std::string, int> bytes = std::unexpected(EINVAL);
    if (::fstat(fd, &info) != 0)
        bytes = std::unexpected(errno);
    else if (S_ISDIR(info.st_mode))
        bytes = std::unexpected(EISDIR);
    else if (S_ISREG(info.st_mode))
        bytes = read_all(fd);
    ::close(fd);
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::move(*bytes);
}

std::expected<std::string, int> rename_aside(
    std::filesystem::path const& folder, std::string_view name, std::string_view base)
{
    auto from = folder / name;
    std::string candidate(base);
    for (int counter = 1;; ++counter) {
        auto to = folder / candidate;
        // RENAME_NOREPLACE checks and renames in one step, so no file can appear in between and be
        // overwritten. With "a" and "a-1" taken, the third round gets "a-2".
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno != EEXIST)
            return std::unexpected(errno);
        candidate = std::string(base) + "-" + std::to_string(counter);
    }
}

std::expected<void, std::string> write_owner_only(
    std::filesystem::path const& folder, std::string_view name, std::string_view bytes)
{
    auto written = replace_owner_only(folder, name, bytes);
    if (!written)
        return std::unexpected(
            "Не удалось записать " + std::string(name) + ": " + os_error_text(written.error()));
    return {};
}

std::expected<void, int> replace_owner_only(
    std::filesystem::path const& folder, std::string_view name, std::string_view bytes)
{
    auto target = folder / name;
    // Held until the replacement has returned.
    std::scoped_lock one_writer(writer_lock(target));
    return framework::replace_durably(target, bytes, ".tmp", 0600);
}

}
