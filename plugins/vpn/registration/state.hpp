// The stored registration: one `RegistrationState` in memory behind a lock,
// mirrored into `registration_state.json` in the application data folder.
// Every change is applied in memory and then saved while the lock is held.
// Saves replace the file atomically (a synced temporary file renamed over
// it), so a crash leaves the old state or the new one, never a truncated
// file that the next start would read as "not registered".
// Threads: any; the lock is never held across an await.
#pragma once

#include "plugins/vpn/config/config.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kelvora::vpn::registration {

class RegistrationManager {
public:
    // Reads the file in `data_dir`; anything unreadable gives the default state.
    explicit RegistrationManager(std::filesystem::path const& data_dir);

    config::RegistrationState get_state() const;
    // Replaces the state but keeps the stored active routes.
    config::VpnResult<void> update_state(config::RegistrationState state);
    config::VpnResult<void> set_active_routes(std::vector<std::string> routes);
    // The default state, keeping the public key unless `clear_public_key`.
    config::VpnResult<void> clear(bool clear_public_key);

    std::filesystem::path const& path() const { return m_path; }

private:
    config::VpnResult<void> save_locked() const;

    std::filesystem::path m_path;
    mutable std::mutex m_mutex; // guards m_state and the file
    config::RegistrationState m_state;
};

}
