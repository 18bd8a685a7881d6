// The record commands: who is signed in (the owner text from the sign-in
// token files), then the record store or the export, with the store's texts
// handed on unchanged. Each command runs to its end on the calling thread.
#pragma once

#include <miravell_labels/store.hpp>
#include <secret_store/secret_store.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::miravell_labels {

using ::miravell_labels::Store;
using Answer = std::expected<nlohmann::json, std::string>;

// What the sign-in token files say right now.
struct SignInFiles {
    bool logged_out { false };
    std::optional<std::string> access_token;
};

// The token folder of the sign-in plugin: the user's data directory (else
// /tmp) + "tech.kelvora.hub/auth".
std::filesystem::path token_folder();

// Gives the secret store for sealed files, or why there is none; asked only
// when a file is sealed, so plain files never wait for the Secret Service.
using SecretsFor = std::function<std::expected<secret_store::SecretStore, std::string>()>;

// Reads `logged_out` and `access_token` afresh; a missing, unreadable,
// unopenable, empty or non-UTF-8 file counts as absent.
SignInFiles read_sign_in_files(std::filesystem::path const& folder, SecretsFor const& secrets);

// The compact JSON array [iss, sub] of the access token's payload.
std::expected<std::string, std::string> owner(SignInFiles const& files);

// The commands, given the sign-in state of this call.
Answer list(Store& store, SignInFiles const& files);
Answer load(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source);
Answer save(Store& store, SignInFiles const& files, ::miravell_labels::Source source, ::miravell_labels::Review review,
    std::uint64_t expected_revision);
Answer export_contribution(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source,
    std::uint64_t expected_revision, bool consent);
Answer profile_load(Store& store, SignInFiles const& files, std::string const& printer_id);
Answer profile_save(Store& store, SignInFiles const& files, std::string const& printer_id,
    ::miravell_labels::printer_profile::PrinterProfile profile, std::uint64_t expected_revision);

}
