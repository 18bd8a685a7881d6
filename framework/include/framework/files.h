// Blocking file steps shared by the writers that replace a file through a
// temporary sibling: write the new bytes there, sync them, then
// `rename_durably` the sibling over the target so that after a crash the
// target holds the old or the new content, never a part and never nothing.
// Failures answer the errno value. Thread: any.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

namespace framework {

// Writes all of `bytes` to `fd`; a write that accepts no bytes fails with EIO.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// Renames `from` over `to`, then syncs the folder of `to` so the new entry
// itself reaches the disk.
std::expected<void, int> rename_durably(std::filesystem::path const& from, std::filesystem::path const& to);

}
