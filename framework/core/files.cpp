#include <framework/files.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace framework {

std::expected<void, int> write_all(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return std::unexpected(EIO);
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
    int error = errno;
    ::close(fd);
    // EINVAL: a file system that cannot sync a folder; the rename is all it offers.
    if (synced != 0 && error != EINVAL)
        return std::unexpected(error);
    return {};
}

}
