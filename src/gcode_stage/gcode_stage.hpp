// Staging of dropped G-code files: the page sends a file it holds only as
// bytes in chunks, and the backend writes it into a private folder,
// `<root>/<id>/<name>`, and hands back the path. The registry (`stager()`)
// is created once per process, deleting the whole root first, so copies left
// by earlier runs go at start-up and nothing staged by this run does.
//
// The root and each id folder are 0700 and must belong to this user (a
// shared temporary folder planted by someone else is refused); files are
// created new with 0600 and never through a symbolic link.
//
// Threads: the Stager operations block on the disk (run them on the blocking
// pool); one lock guards the map and is held across each chunk write.
#pragma once

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"
#include "libs/common/unique_fd/unique_fd.hpp"
#include "src/printer_http/frame.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora::gcode_stage {

inline constexpr char kLogTarget[] = "kelvora_hub_lib::gcode_stage";
inline constexpr std::uint64_t kSizeLimit = 2147483648;

// `<user cache>/tech.kelvora.hub/gcode-stage`, else `<temp>/kelvora-gcode-stage`.
std::filesystem::path default_root();

// The staged name of `name`: its last `/`-separated component, trimmed of
// white space; none when that is empty, "." or "..".
std::optional<std::string> staged_name(std::string_view name);

class Stager {
public:
    // Deletes `root` recursively (a missing root is fine; other failures are
    // logged) and starts with no entries.
    explicit Stager(std::filesystem::path root);
    Stager(Stager const&) = delete;
    Stager& operator=(Stager const&) = delete;

    framework::Result<std::string> open(std::string_view name, std::uint64_t size);
    framework::Result<void> push(std::string const& id, std::span<char const> bytes);
    framework::Result<std::string> finish(std::string const& id);
    void discard(std::string const& id);

    std::filesystem::path const& root() const { return m_root; }

private:
    struct Staged {
        std::filesystem::path folder;
        std::filesystem::path file;
        std::uint64_t size { 0 };
        std::uint64_t written { 0 };
        UniqueFd fd; // none once finished
    };

    std::filesystem::path m_root;
    std::mutex m_lock;
    std::map<std::string, Staged> m_entries;
};

// The process's registry, created on first use.
Stager& stager();

// The start-up task: creates the registry (and so sweeps the root).
void sweep_leftovers();

// The commands; file work runs on the blocking pool.
framework::Task<framework::Result<std::string>> stage_gcode_open(std::string file_name, std::uint64_t size);
// The body is raw bytes or a JSON array of byte values; the header
// `gcode-stage-id` names the staged file.
framework::Task<framework::Result<void>> stage_gcode_chunk(
    printer_http::InvokeBody body, std::vector<std::pair<std::string, std::string>> headers);
framework::Task<framework::Result<std::string>> stage_gcode_finish(std::string id);
// Never fails.
framework::Task<framework::Result<void>> stage_gcode_discard(std::string id);

}
