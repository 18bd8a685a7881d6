// Blocking file steps shared by the writers that replace a file through a
// temporary sibling: write the new bytes there, sync them, then
// `rename_durably` the sibling over the target so that after a crash the
// target holds the old or the new content, never a part and never nothing.
// Each sibling has a fresh random name, so writers into one folder, even of
// one target, never meet. Failures answer the errno value. Thread: any.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace framework {

// Writes all of `bytes` to `fd`; a write that accepts no bytes fails with EIO.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// Renames `from` over `to`, then syncs the folder of `to` so the new entry
// itself reaches the disk.
std::expected<void, int> rename_durably(std::filesystem::path const& from, std::filesystem::path const& to);

// A new, empty file beside `target` named ".<name>.<16 hex digits><suffix>"
// (the name cut to stay within the file name limit), created exclusively
// with `mode` and never through a link. The caller owns `fd`.
struct Sibling {
    std::filesystem::path path;
    int fd { -1 };
};
std::expected<Sibling, int> create_sibling(
    std::filesystem::path const& target, std::string_view suffix, mode_t mode);

// Replaces `target` with `bytes` through a new sibling (`create_sibling`),
// synced and renamed durably; on failure the sibling is removed and the
// target keeps what it held.
std::expected<void, int> replace_durably(
    std::filesystem::path const& target, std::string_view bytes, std::string_view suffix, mode_t mode);

}
