// Secret files that the keyring's key cannot open (the keyring was reset, or
// is another one), and the way on from there: each is kept aside under a
// dated name, so that saves start afresh while the old file stays for a
// keyring that can still open it. Thread: any; blocking file work.
#pragma once

#include "libs/common/secret_store/secret_store.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelvora::secret_store {

struct SecretFile {
    std::filesystem::path folder;
    std::string name;
    // What the file holds, as the interface names it when it says what is lost.
    std::string kind;
};

// The files of `files` that exist sealed and that `store` cannot open. None
// without a key: a keyring that does not run is to be started, not replaced.
std::vector<SecretFile> unopenable(SecretStore const& store, std::span<SecretFile const> files);

struct KeptAside {
    SecretFile file;
    std::string aside_as;
};

// "<name>.unreadable-<UTC time as 2026-12-17T0653>".
std::string aside_name(std::string_view name, std::chrono::system_clock::time_point now);

// Renames every file of `unopenable(store, files)` to its `aside_name` in
// its folder ("-1", "-2", … appended when that is taken; never over a
// file). Stops at the first rename that fails, with its file and reason;
// the files moved before it stay moved.
std::expected<std::vector<KeptAside>, std::string> set_aside(
    SecretStore const& store, std::span<SecretFile const> files, std::chrono::system_clock::time_point now);

}
