// The VPN plugin's changing commands: connect and stop, and the key and
// registration maintenance. One asynchronous lock (the transition lock)
// makes each of them wait for the one before, so that a connect in flight
// can never write an older registration back over a reset, new keys or a
// sync. Read-only commands take no lock.
// Threads: coroutines on the shared runtime.
#pragma once

#include "plugins/vpn/config/config.hpp"
#include "plugins/vpn/keys/keyring.hpp"
#include "plugins/vpn/platform/backend.hpp"
#include "plugins/vpn/registration/hub.hpp"
#include "plugins/vpn/registration/state.hpp"

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"
#include "libs/common/secret_store/secret_store.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvora::vpn::commands {

// What the commands work with; the plugin fills it from the application.
struct Services {
    std::shared_ptr<registration::RegistrationManager> manager;
    std::expected<std::filesystem::path, std::string> key_folder;
    std::shared_ptr<keys::KeyRing> key_ring;
    // The store that seals the key file.
    secret_store::StoreSource store;
    registration::HubSettings hub;
    platform::VPNBackend* backend { nullptr };
    // Sends `vpn-status-changed`; failures are ignored.
    std::function<void(config::VPNStatus const&)> emit;
};

framework::Task<framework::Result<config::VPNStatus>> vpn_quick_connect(
    Services const& services, std::optional<std::string> const& access_token, bool existing_profile_only);
framework::Task<framework::Result<config::VPNStatus>> vpn_stop(Services const& services);

framework::Task<framework::Result<bool>> vpn_sync_config(
    Services const& services, std::optional<std::string> const& access_token);
framework::Task<framework::Result<void>> vpn_force_reset(Services const& services);
// The new public key; `vpn_recover_keys` also drops the registration.
framework::Task<framework::Result<std::string>> vpn_recover_keys(Services const& services);
framework::Task<framework::Result<std::string>> vpn_generate_keys(Services const& services);

config::KeySyncStatus check_keys_sync(config::RegistrationState const& state);

}
