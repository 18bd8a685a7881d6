/*
 * Opens an upload's file and words its read errors, so that the hashing and the encrypting pass
 * accept the same kinds of file.
 */
#include "src/gcode_library/source.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kelvora::gcode_library {

std::string cannot_read(std::string const& path, int error)
{
    return "Cannot read " + text::lossy(path) + ": " + os_error_text(error);
}

framework::Result<SourceFile> open_source(std::string const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(cannot_read(path, errno));
    struct stat info { };
    // Asks about the open descriptor, not the path, so the type and size belong to the very file
    // that will be read.
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(cannot_read(path, errno));
    // Opening a directory read-only succeeds, so its error has to be given here.
    if (S_ISDIR(info.st_mode))
        return std::unexpected(cannot_read(path, EISDIR));
    if (!S_ISREG(info.st_mode))
        return std::unexpected("Cannot read " + text::lossy(path) + ": not a regular file");
    return SourceFile { std::move(fd), static_cast<std::uint64_t>(info.st_size) };
}

}
