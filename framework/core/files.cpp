/*
 * Replaces a file's content so that the target path switches from old to new in one step.
 * replace_durably drives the rest: create_sibling opens a fresh file in the target's own folder,
 * write_all fills it, fsync and close settle its data, and rename_durably moves it over the
 * target. The sync must come before the rename, or a crash could leave the target's name on data
 * that had not reached the disk.
 */
#include "framework/core/files.hpp"
#include "framework/core/result.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace framework {

std::expected<void, int> write_all(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal interrupted the call before any byte moved, so the same range is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return std::unexpected(EIO);
        // A write may take part of the range: with 10 bytes and n = 4, the next round offers 6
        // bytes from offset 4.
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, int> rename_durably(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(errno);
    auto folder = to.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);
    int synced = ::fsync(fd);
    // Kept before close, which may set errno itself.
    int error = errno;
    ::close(fd);
    // EINVAL: a file system that cannot sync a folder; the rename is all it offers.
    if (synced != 0 && error != EINVAL)
        return std::unexpected(error);
    return {};
}

std::expected<Sibling, int> create_sibling(
    std::filesystem::path const& target, std::string_view suffix, mode_t mode)
{
    constexpr std::size_t kNameKept = 200;
    auto name = target.filename().string();
    if (name.size() > kNameKept) {
        auto cut = kNameKept;
        // UTF-8 continuation bytes look like 10xxxxxx. If a three-byte character starts at index
        // 199, name[200] is one of them, so cut steps back to 199 and the whole character is
        // dropped instead of split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        auto path
            = target.parent_path() / fmt::format(".{}.{:08x}{:08x}{}", name, random(), random(), suffix);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return Sibling { std::move(path), fd };
        // A name already taken is the one error worth another random name, for 16 tries in all
        // (attempts 0 to 15).
        if (errno != EEXIST || attempt == 15)
            return std::unexpected(errno);
    }
}

std::expected<void, int> replace_durably(
    std::filesystem::path const& target, std::string_view bytes, std::string_view suffix, mode_t mode)
{
    auto sibling = TRY(create_sibling(target, suffix, mode));
    auto abandon = [&](int error) {
        ::unlink(sibling.path.c_str());
        return std::unexpected(error);
    };
    if (auto written = write_all(sibling.fd, bytes); !written) {
        ::close(sibling.fd);
        return abandon(written.error());
    }
    if (::fsync(sibling.fd) != 0) {
        int error = errno;
        ::close(sibling.fd);
        return abandon(error);
    }
    // close can still report a failed write, so it has to succeed before the rename.
    if (::close(sibling.fd) != 0)
        return abandon(errno);
    if (auto renamed = rename_durably(sibling.path, target); !renamed)
        return abandon(renamed.error());
    return {};
}

}
