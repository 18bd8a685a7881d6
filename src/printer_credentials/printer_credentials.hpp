// The printers data folder and the printer credentials file. The backend
// stores the interface's credentials text verbatim (sealed at rest, see
// secret_store) and hands it back on load. A file that exists but cannot be
// read or opened is reported, never taken for an empty store, and saves
// are refused while it stays so, so one save can never wipe the credentials
// of every other printer. Thread: any; the commands are tasks that never
// block the calling thread.
#pragma once

#include "libs/common/secret_store/secret_store.hpp"

#include "framework/core/task.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace kelvora::printer_credentials {

inline constexpr char kFileName[] = "printer-credentials.json";

// `<user data dir, else /tmp>/tech.kelvora.hub/printers`, created on every
// call. The /tmp form is created private (0700) and refused when another
// user owns it.
std::expected<std::filesystem::path, std::string> store_dir();

std::expected<void, std::string> save_printer_credentials(
    std::string const& payload, secret_store::SecretStore const& store);
std::expected<std::string, std::string> load_printer_credentials(secret_store::SecretStore const& store);

// The commands, with the process's secret store: file work runs on the
// blocking pool, and a Secret Service that has not answered within `limit`
// fails the call; a save then writes nothing. A load asks the Secret Service
// only for a sealed file.
framework::Task<std::expected<void, std::string>> save_printer_credentials(
    std::string payload, std::chrono::milliseconds limit);
framework::Task<std::expected<std::string, std::string>> load_printer_credentials(
    std::chrono::milliseconds limit);

}
