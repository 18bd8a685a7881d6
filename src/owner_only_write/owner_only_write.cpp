/*
 * Replaces files so that only their owner can read them, and holds the descriptor loops for whole
 * reads and writes. The replacement fills a temporary file beside the target, syncs it and renames
 * it last. Errors travel as errno values until write_owner_only turns them into text.
 */
#include "owner_only_write/owner_only_write.hpp"

#include <framework/files.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvora {

std::string os_error_text(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

int write_all(int fd, std::string_view bytes)
{
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next call starts at
    // offset 4 with 6 left.
    for (std::size_t written = 0; written < bytes.size();) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so EIO stands in for it.
        if (n <= 0)
            return n == 0 ? EIO : errno;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

std::expected<std::string, int> read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before the failure are dropped; the caller gets all of them or the error.
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<void, std::string> write_owner_only(std::filesystem::path const& folder, std::string_view name, std::string_view bytes)
{
    auto written = replace_owner_only(folder, name, bytes);
    if (!written)
        return std::unexpected("Не удалось записать " + std::string(name) + ": " + os_error_text(written.error()));
    return {};
}

std::expected<void, int> replace_owner_only(std::filesystem::path const& folder, std::string_view name, std::string_view bytes)
{
    auto target = folder / name;
    auto temporary = folder / (std::string(name) + ".tmp");
    auto failure = [](int error) { return std::unexpected(error); };

    // O_EXCL refuses an existing name. This matters for the mode, which open applies only to a
    // file it creates.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A temporary file left by a crash may carry another mode or be a link: start afresh.
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
            return failure(errno);
        fd = ::open(temporary.c_str(), flags, 0600);
    }
    if (fd < 0)
        return failure(errno);

    // Takes the error by value, so errno is read before close and unlink can change it.
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return failure(error);
    };
    if (auto written = framework::write_all(fd, bytes); !written)
        return abandon(written.error());
    // Synced before the rename; otherwise a crash could leave the target's name on incomplete
    // content.
    if (::fsync(fd) != 0)
        return abandon(errno);
    // Does not go through abandon, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return failure(error);
    }
    // The target is untouched up to here, so every earlier failure leaves the old content in
    // place.
    if (auto renamed = framework::rename_durably(temporary, target); !renamed) {
        ::unlink(temporary.c_str());
        return failure(renamed.error());
    }
    return {};
}

}
