// Replaces a file atomically, readable by its owner only: the bytes go to a
// ".<name>.<random>.tmp" sibling created anew with mode 0600 (never a
// left-over temporary file, never through a symbolic link), synced to disk,
// then renamed over the target, and the folder is synced. A reader sees the
// old or the new content, never a part. Thread: any; writers of one target
// take turns.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora {

// The same replacement; a failure is the system's error number.
std::expected<void, int> replace_owner_only(std::filesystem::path const& folder, std::string_view name, std::string_view bytes);

// Fails with "Не удалось записать <name>: <system text> (os error <n>)".
std::expected<void, std::string> write_owner_only(std::filesystem::path const& folder, std::string_view name, std::string_view bytes);

// "<description> (os error <number>)"
std::string os_error_text(int error);

// Writes every byte to `fd`, retrying interrupted writes; 0, or the errno
// of the failure (EIO when nothing more could be written).
int write_all(int fd, std::string_view bytes);

// Reads `fd` to its end, retrying interrupted reads; the bytes, or the errno.
std::expected<std::string, int> read_all(int fd);

}
