// The record commands: who is signed in (the owner text from the sign-in
// token files), then the record store or the export, with the store's texts
// handed on unchanged. Each command runs to its end on the calling thread.
#pragma once

#include "libs/miravell-labels/store.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kelvora::miravell_labels {

using ::miravell_labels::Store;
// Records in the key order of their tables; the export's members sorted.
using Answer = std::expected<nlohmann::ordered_json, std::string>;

// What the sign-in token files say right now (read by the sign-in plugin's keychain).
struct SignInFiles {
    bool logged_out { false };
    std::optional<std::string> access_token;
};

// The compact JSON array [iss, sub] of the access token's payload.
std::expected<std::string, std::string> owner(SignInFiles const& files);

// The commands, given the sign-in state of this call.
Answer list(Store& store, SignInFiles const& files);
Answer load(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source);
Answer save(Store& store, SignInFiles const& files, ::miravell_labels::Source source,
    ::miravell_labels::Review review, std::uint64_t expected_revision);
Answer export_contribution(Store& store, SignInFiles const& files, ::miravell_labels::Source const& source,
    std::uint64_t expected_revision, bool consent);
Answer profile_load(Store& store, SignInFiles const& files, std::string const& printer_id);
Answer profile_save(Store& store, SignInFiles const& files, std::string const& printer_id,
    ::miravell_labels::printer_profile::PrinterProfile profile, std::uint64_t expected_revision);

}
