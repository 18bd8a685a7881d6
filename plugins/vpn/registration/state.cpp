/*
 * Keeps the registration in memory and mirrors it to one JSON file. The constructor reads the file
 * once, and later reads are answered from memory. Each change takes the lock, edits the state and
 * calls `save_locked` before letting go, so saves reach the disk in the order of the changes. A
 * failed save returns an error but does not roll back the memory, which then stays ahead of the
 * file until a later save succeeds.
 */
#include "plugins/vpn/registration/state.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kelvora::vpn::registration {

namespace {

    constexpr char kFileName[] = "registration_state.json";

    // A missing file, a failed read and a text the reader refuses all end in the default state, so
    // the constructor has no error to report.
    config::RegistrationState read_state(std::filesystem::path const& path)
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return {};
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in)
            return {};
        auto state = config::read_registration_state(text.str());
        return state ? std::move(*state) : config::RegistrationState();
    }

}

RegistrationManager::RegistrationManager(std::filesystem::path const& data_dir)
    : m_path(data_dir / kFileName)
    , m_state(read_state(m_path))
{
}

config::RegistrationState RegistrationManager::get_state() const
{
    std::scoped_lock guard(m_mutex);
    return m_state;
}

config::VpnResult<void> RegistrationManager::update_state(config::RegistrationState state)
{
    std::scoped_lock guard(m_mutex);
    // The caller's routes are overwritten before the assignment; only `set_active_routes` and
    // `clear` change the stored ones.
    state.active_allowed_ips = m_state.active_allowed_ips;
    m_state = std::move(state);
    return save_locked();
}

config::VpnResult<void> RegistrationManager::set_active_routes(std::vector<std::string> routes)
{
    std::scoped_lock guard(m_mutex);
    m_state.active_allowed_ips = std::move(routes);
    return save_locked();
}

config::VpnResult<void> RegistrationManager::clear(bool clear_public_key)
{
    std::scoped_lock guard(m_mutex);
    // The key is copied out first because the next line resets the whole state.
    auto kept = clear_public_key ? std::nullopt : m_state.public_key;
    m_state = {};
    m_state.public_key = std::move(kept);
    return save_locked();
}

// The caller must hold `m_mutex`, since this reads `m_state` and replaces the file without
// locking.
config::VpnResult<void> RegistrationManager::save_locked() const
{
    auto folder = m_path.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(
            config::VpnError::connection_failed("Failed to create dir: " + os_error_text(error.value())));
    auto written = replace_owner_only(folder, kFileName, config::to_pretty_json(m_state));
    if (!written)
        return std::unexpected(
            config::VpnError::connection_failed("Failed to write state: " + os_error_text(written.error())));
    return {};
}

}
