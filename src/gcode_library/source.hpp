// The file an upload reads, opened for hashing and again for encryption:
// opened without waiting (a FIFO with no writer, or a device, would hold a
// blocking-pool thread for good) and kept only when it is a regular file,
// with its size at that moment. Thread: the blocking pool.
#pragma once

#include "libs/common/unique_fd/unique_fd.hpp"

#include "framework/core/result.hpp"

#include <cstdint>
#include <string>

namespace kelvora::gcode_library {

struct SourceFile {
    UniqueFd fd;
    std::uint64_t size { 0 };
};

// "Cannot read <path>: <system text>", "…: Is a directory (os error 21)" or "…: not a regular file".
framework::Result<SourceFile> open_source(std::string const& path);

// "Cannot read <path>: <system text>" for an errno.
std::string cannot_read(std::string const& path, int error);

}
