/*
 * Carries out the VPN commands: connect, stop, configuration sync, reset and key creation. The
 * commands that change something take one process-wide lock and hold it until they finish, so two
 * never mix their steps. The connecting and key-making ones read a copy of the registration state,
 * change the copy and save it through the manager after each completed step, so a later failure
 * leaves the earlier progress stored. Key pairs come from the key store, configurations from the
 * registration calls, and the tunnel itself is left to the backend. Status changes are emitted
 * along the way as well as returned.
 */
#include "plugins/vpn/commands/commands.hpp"

#include "plugins/vpn/commands/shared.hpp"
#include "plugins/vpn/keys/keys.hpp"
#include "plugins/vpn/tunnel/diagnostics.hpp"

#include "framework/core/async_mutex.hpp"
#include "libs/common/secret_store/secret_store.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvora::vpn::commands {

namespace {

    using config::RegistrationState;
    using config::ServerConfig;
    using config::VPNStatus;
    using framework::Result;
    using framework::Task;

    void diagnostic(std::string const& line) { tunnel::diagnostic_line("[vpn] " + line); }

    // Serialises the changing commands (see the header).
    framework::AsyncMutex& transition()
    {
        // A function-local static: created on first use and shared by all callers in the process.
        static framework::AsyncMutex lock;
        return lock;
    }

    VPNStatus status_of(VPNStatus::Kind kind, std::string message = {})
    {
        return VPNStatus { kind, std::move(message) };
    }

    // Opens the secret store anew on each call and wraps it with the key folder and key ring. Like
    // the other coroutines here it takes services by reference, so the caller must keep that
    // object alive until the task has finished.
    Task<Result<keys::KeyStore>> open_keys(Services const& services)
    {
        auto opening = services.store();
        auto store = co_await std::move(opening);
        if (!store)
            co_return std::unexpected(std::move(store.error()));
        co_return keys::KeyStore(services.key_folder, std::move(*store), services.key_ring);
    }

    Result<void> save(Services const& services, RegistrationState const& state)
    {
        // Reduces the manager's error to its text, the error form the commands return.
        auto saved = services.manager->update_state(state);
        if (!saved)
            return std::unexpected(saved.error().text());
        return {};
    }

    // Changes only the given copy; the caller must save it afterwards. The name and address used
    // for the registration are recorded because vpn_sync_config sends them again later.
    void mark_registered(
        RegistrationState& state, ServerConfig config, std::string const& name, std::string const& mac)
    {
        state.is_registered = true;
        state.registered_at = utc_now_rfc3339();
        state.server_config = std::move(config);
        state.pc_name = name;
        state.mac_address = mac;
    }

    bool token_has_shape(std::string const& token)
    {
        // Checks the outline only and decodes nothing: "a.b.c" has its two dots but is refused for
        // having 5 characters instead of at least 20.
        return std::ranges::count(token, '.') == 2 && token.size() >= 20;
    }

    // The connect's steps after the transition lock is held.
    Task<Result<VPNStatus>> connect_locked(
        Services const& services, std::string const& token, bool existing_profile_only)
    {
        // Every change below goes into this copy and counts for later commands only once save has
        // succeeded.
        auto copy = services.manager->get_state();
        auto const host = get_hostname();
        auto const mac = resolve_device_mac(copy.mac_address, get_mac_address());

        auto opening = open_keys(services);
        auto keys = co_await std::move(opening);
        if (!keys)
            co_return std::unexpected(std::move(keys.error()));
        // A new pair is made when the state has no public key, when the key store fails to give
        // one or has none, or when the two differ. The nested checks separate a failed read from
        // an empty answer.
        bool regenerate = !copy.public_key;
        if (!regenerate) {
            auto stored = keys->get_public_key();
            if (!stored || !*stored) {
                regenerate = true;
            } else if (**stored != *copy.public_key) {
                diagnostic("KEY MISMATCH — regenerating");
                regenerate = true;
            }
        }
        if (regenerate) {
            auto public_key = keys->generate_and_store();
            if (!public_key)
                co_return std::unexpected(std::move(public_key.error()));
            // The registration belonged to the old key, so it is dropped together with it. Saving
            // now keeps state and key store in step: if registering fails below, the next connect
            // finds matching keys and goes straight to registering.
            copy.public_key = std::move(*public_key);
            copy.private_key.reset();
            copy.is_registered = false;
            copy.pc_name = host;
            copy.mac_address = mac;
            CO_TRY(save(services, copy));
        }

        // public_key is set from here on, because a missing one forced a new pair above.
        if (!copy.is_registered) {
            auto registering
                = registration::register_device(services.hub, token, host, mac, *copy.public_key);
            auto registered = co_await std::move(registering);
            if (!registered)
                co_return std::unexpected(registered.error().text());
            mark_registered(copy, std::move(*registered), host, mac);
            CO_TRY(save(services, copy));
        }

        // Asked for even right after a registration, so the tunnel starts with the configuration
        // the server gives now.
        auto fetching = registration::refresh_vpn_config(services.hub, token, mac);
        auto fetched = co_await std::move(fetching);
        if (fetched) {
            copy.server_config = std::move(*fetched);
            CO_TRY(save(services, copy));
        } else {
            // Any refresh failure leads to one new registration with the same key. There is no
            // loop: if that fails too, the connect ends with its error.
            diagnostic(fmt::format(
                "refresh_vpn_config failed: {} — forcing re-registration", fetched.error().text()));
            if (!copy.public_key)
                co_return std::unexpected(std::string("No public key for re-registration"));
            auto registering
                = registration::register_device(services.hub, token, host, mac, *copy.public_key);
            auto registered = co_await std::move(registering);
            if (!registered)
                co_return std::unexpected("Re-registration failed: " + registered.error().text());
            mark_registered(copy, std::move(*registered), host, mac);
            CO_TRY(save(services, copy));
            diagnostic("re-registration successful");
        }

        // server_config is set on both paths above, by the refresh or by mark_registered, so it
        // can be dereferenced.
        auto const wg = wg_config_from(*copy.server_config, existing_profile_only);
        // The first status this connect emits; a failure in the key or registration steps is
        // returned without one.
        services.emit(status_of(VPNStatus::Kind::Connecting));
        auto starting = services.backend->start(wg);
        auto started = co_await std::move(starting);
        if (!started) {
            // A failed start is both emitted and returned, so listeners learn of it as well as the
            // caller.
            services.emit(status_of(VPNStatus::Kind::Error, started.error()));
            co_return std::unexpected(std::move(started.error()));
        }
        // A start can succeed without returning a value; the stored active routes are then left as
        // they are. Otherwise the routes are worked out from the allowed addresses and that value.
        if (*started) {
            auto routes = authorized_routes(copy.server_config->allowed_ips, **started);
            if (auto saved = services.manager->set_active_routes(std::move(routes)); !saved)
                co_return std::unexpected(saved.error().text());
        }
        services.emit(status_of(VPNStatus::Kind::Connected));
        co_return status_of(VPNStatus::Kind::Connected);
    }

    Task<Result<std::string>> new_keys(Services const& services, bool drop_registration)
    {
        // Taken before the key store is opened, so a connect cannot compare keys while they are
        // being replaced. The guard lives until the coroutine ends.
        auto locking = transition().lock();
        auto guard = co_await std::move(locking);
        auto opening = open_keys(services);
        auto keys = co_await std::move(opening);
        if (!keys)
            co_return std::unexpected(std::move(keys.error()));
        auto public_key = keys->generate_and_store();
        if (!public_key)
            co_return std::unexpected(std::move(public_key.error()));
        auto copy = services.manager->get_state();
        copy.public_key = *public_key;
        copy.private_key.reset();
        // With the registration cleared, the next connect registers the new key and fetches a
        // fresh configuration.
        if (drop_registration) {
            copy.is_registered = false;
            copy.server_config.reset();
        }
        CO_TRY(save(services, copy));
        co_return std::move(*public_key);
    }

}

Task<Result<VPNStatus>> vpn_quick_connect(
    Services const& services, std::optional<std::string> const& access_token, bool existing_profile_only)
{
    diagnostic("vpn_quick_connect called");
    // Both token checks come before the lock, so an unusable token is answered at once even while
    // another command is running.
    if (!access_token)
        co_return std::unexpected(std::string("No access token available. Please log in first."));
    if (!token_has_shape(*access_token))
        co_return std::unexpected(
            std::string("Invalid access token format. Please log out and log in again."));
    auto locking = transition().lock();
    auto guard = co_await std::move(locking);
    // connect_locked does not take the lock itself; the guard above stays in place until it has
    // finished.
    auto connecting = connect_locked(services, *access_token, existing_profile_only);
    co_return co_await std::move(connecting);
}

Task<Result<VPNStatus>> vpn_stop(Services const& services)
{
    auto locking = transition().lock();
    auto guard = co_await std::move(locking);
    services.emit(status_of(VPNStatus::Kind::Disconnecting));
    auto stopping = services.backend->stop();
    auto stopped = co_await std::move(stopping);
    // Disconnected is emitted only after the backend reports success.
    if (!stopped)
        co_return std::unexpected(std::move(stopped.error()));
    services.emit(status_of(VPNStatus::Kind::Disconnected));
    co_return status_of(VPNStatus::Kind::Disconnected);
}

// Answers true when the tunnel should take up a new configuration, false when nothing relevant
// changed or the device is not registered. It updates the stored state only and does not touch a
// running tunnel.
Task<Result<bool>> vpn_sync_config(Services const& services, std::optional<std::string> const& access_token)
{
    if (!access_token)
        co_return std::unexpected(std::string("No access token available"));
    auto locking = transition().lock();
    auto guard = co_await std::move(locking);
    auto copy = services.manager->get_state();
    if (!copy.is_registered || !copy.public_key) {
        diagnostic("sync_config: not registered yet, skipping");
        co_return false;
    }
    // Prefers the stored name and address, so the server sees the same device even if the current
    // values differ. The live values fill in only when none were stored.
    auto const mac = copy.mac_address ? *copy.mac_address : get_mac_address();
    auto const name = copy.pc_name ? *copy.pc_name : get_hostname();
    diagnostic("sync_config: checking config with server...");
    auto fetching = registration::refresh_vpn_config(services.hub, *access_token, mac);
    auto fetched = co_await std::move(fetching);
    if (fetched) {
        // Must be decided before the fetched configuration is moved into the copy, since the
        // comparison and the message need both old and new.
        bool changed = config_requires_reapply(copy.server_config, *fetched);
        if (changed) {
            auto const& old = copy.server_config;
            diagnostic(fmt::format("sync_config: config changed (address {} → {}, routes {} → {}), updating",
                old ? old->address : std::string("none"), fetched->address,
                old ? fmt::format("{}", fmt::join(old->allowed_ips, ", ")) : std::string("none"),
                fmt::format("{}", fmt::join(fetched->allowed_ips, ", "))));
        } else {
            diagnostic("sync_config: config unchanged");
        }
        // Saved even when no reapply is needed, so the state holds the latest answer from the
        // server.
        copy.server_config = std::move(*fetched);
        CO_TRY(save(services, copy));
        co_return changed;
    }
    diagnostic(fmt::format("sync_config: refresh failed ({}), re-registering...", fetched.error().text()));
    auto registering
        = registration::register_device(services.hub, *access_token, name, mac, *copy.public_key);
    auto registered = co_await std::move(registering);
    if (!registered)
        co_return std::unexpected("Re-registration failed: " + registered.error().text());
    mark_registered(copy, std::move(*registered), name, mac);
    CO_TRY(save(services, copy));
    diagnostic("sync_config: re-registration successful");
    // After a new registration no comparison is made; the caller is told to reapply in any case.
    co_return true;
}

// Clears as much as it can: a failed stop does not end the reset, and a key store that cannot be
// opened only skips the key deletion. Only a failure to clear the stored state is returned as an
// error.
Task<Result<void>> vpn_force_reset(Services const& services)
{
    auto locking = transition().lock();
    auto guard = co_await std::move(locking);
    auto stopping = services.backend->stop();
    (void)co_await std::move(stopping);
    services.emit(status_of(VPNStatus::Kind::Disconnected));
    auto opening = open_keys(services);
    if (auto keys = co_await std::move(opening))
        keys->delete_private_key();
    auto cleared = services.manager->clear(true);
    if (!cleared)
        co_return std::unexpected(cleared.error().text());
    co_return Result<void>();
}

Task<Result<std::string>> vpn_recover_keys(Services const& services)
{
    // The lock is taken inside new_keys, so it is not taken here. Passing true also forgets the
    // registration.
    auto making = new_keys(services, true);
    co_return co_await std::move(making);
}

Task<Result<std::string>> vpn_generate_keys(Services const& services)
{
    // Passing false replaces the key pair but leaves the registration flag and server
    // configuration as they are.
    auto making = new_keys(services, false);
    co_return co_await std::move(making);
}

config::KeySyncStatus check_keys_sync(RegistrationState const& state)
{
    config::KeySyncStatus status;
    // Judged from the given state alone, without opening the key store or asking the server. After
    // vpn_recover_keys, for example, local_key holds the new key while in_sync is false until the
    // device is registered again.
    status.in_sync = state.public_key && state.is_registered;
    status.local_key = state.public_key;
    return status;
}

}
