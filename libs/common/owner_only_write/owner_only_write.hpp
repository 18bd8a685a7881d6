// Replaces a file atomically, readable by its owner only: the bytes go to a
// ".<name>.<random>.tmp" sibling created anew with mode 0600 (never a
// left-over temporary file, never through a symbolic link), synced to disk,
// then renamed over the target, and the folder is synced. A reader sees the
// old or the new content, never a part. Thread: any; writers of one target
// take turns.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

// The same replacement; a failure is the system's error number.
std::expected<void, int> replace_owner_only(
    std::filesystem::path const& folder, std::string_view name, std::string_view bytes);

// Fails with "Не удалось записать <name>: <system text> (os error <n>)".
std::expected<void, std::string> write_owner_only(
    std::filesystem::path const& folder, std::string_view name, std::string_view bytes);

// "<description> (os error <number>)"
std::string os_error_text(int error);

// Reads `fd` to its end, retrying interrupted reads; the bytes, or the errno.
std::expected<std::string, int> read_all(int fd);

// The whole content of the regular file `path`; none when there is no file.
// A link is not followed (ELOOP), and a folder (EISDIR) or another kind of
// file (EINVAL) is not read, so a planted pipe cannot hold the reader.
std::expected<std::optional<std::string>, int> read_regular_file(std::filesystem::path const& path);

// Renames `folder/name` to `base` in the same folder, or to "<base>-1",
// "<base>-2", … when that name is taken; never over an existing file. The
// name it took, or the errno.
std::expected<std::string, int> rename_aside(
    std::filesystem::path const& folder, std::string_view name, std::string_view base);

}
