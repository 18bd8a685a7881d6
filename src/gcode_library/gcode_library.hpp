// The G-code library upload: `upload_gcode_asset` hashes a file, asks the
// hub whether its library holds it, and if not streams it encrypted as a
// ZRN1 container to the storage URL the hub hands out, then gives the hub the
// file's data key and salt. Progress goes out as "gcode-upload://progress";
// `cancel_gcode_upload` (cancel.hpp) stops an upload by its SHA-256.
// Threads: the command on the runtime; hashing and encryption on the pool.
#pragma once

#include "src/gcode_library/progress.hpp"

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::gcode_library {

inline constexpr char kLogTarget[] = "kelvora_hub_lib::gcode_library";

struct UploadOutcome {
    std::string sha256;
    std::uint64_t plain_size { 0 };
    std::optional<std::uint64_t> cipher_size; // none when the hub held the file
    bool existed { false };

    nlohmann::json to_json() const;
};

struct UploadSettings {
    std::string hub_host; // the one host the API base may name
    std::string ca_file; // empty: the system's trust store
};

// The path's last component, or "Invalid file path: <path>".
framework::Result<std::string> file_name_of(std::string const& path);
// The API base without trailing "/" plus `path`, when the base is https on the hub host.
framework::Result<std::string> api_endpoint(
    std::string const& api_base, std::string_view path, std::string_view hub_host);
// The URL as given, when it is https.
framework::Result<std::string> storage_endpoint(std::string const& url);

framework::Task<framework::Result<UploadOutcome>> upload_gcode_asset(
    std::string path, std::string api_base, std::string auth_token, Emit emit, UploadSettings settings);

}
