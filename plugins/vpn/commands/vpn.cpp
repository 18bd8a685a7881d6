/*
 * Connects incoming VPN calls to the command functions and the platform backend. Setup stores one
 * registration manager in the app's managed state; after that a call goes through handle, which
 * claims it by name, and route, which picks a branch. Arguments, state and services are gathered
 * there while the call is still held, then the call and a coroutine go to the task runtime, except
 * for three queries answered on the spot. A refusal before that hand-over returns to handle, which
 * rejects the call. The status commands and the services share one process-wide backend, which
 * loads the private key through a callback.
 */
#include "plugins/vpn/commands/vpn.hpp"

#include "plugins/vpn/commands/commands.hpp"
#include "plugins/vpn/keys/keys.hpp"
#include "plugins/vpn/platform/linux/linux_backend.hpp"

#include "framework/core/args.hpp"
#include "framework/core/task.hpp"
#include "libs/common/secret_store/secret_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kelvora::vpn {

namespace {

    using framework::Invoke;
    using framework::Result;
    using framework::Task;
    using Ordered = nlohmann::ordered_json;
    using registration::RegistrationManager;

    // Gate for handle: a name missing here is never claimed, even with a branch in route. A name
    // added here without a branch of its own lands in route's last else and runs
    // vpn_generate_keys.
    constexpr std::string_view kCommands[] = { "biometric_authenticate", "biometric_check",
        "vpn_runtime_status", "vpn_sync_config", "vpn_force_reset", "vpn_recover_keys", "vpn_check_keys_sync",
        "vpn_generate_keys", "vpn_get_config", "vpn_registration_status", "vpn_profile_enabled", "vpn_status",
        "vpn_stop", "vpn_quick_connect" };

    Ordered json_of(auto const& value) { return Ordered(value); }

    // Has to run before the call is moved into spawn_command, because it reads the app from it.
    // The manager may be null, as it is for vpn_stop.
    commands::Services services_for(Invoke const& call, std::shared_ptr<RegistrationManager> manager)
    {
        commands::Services services;
        services.manager = std::move(manager);
        services.key_folder = keys::default_key_folder();
        services.key_ring = keys::application_key_ring();
        services.store = secret_store::process_store();
        services.hub = registration::hub_settings();
        services.backend = &get_backend();
        auto app = call.app();
        // Captures the app by value, since the services are copied into tasks that run after this
        // function has returned and the call has moved on.
        services.emit = [app](config::VPNStatus const& status) {
            app.emit("vpn-status-changed", framework::Json(json_of(status)));
        };
        return services;
    }

    // `existingProfileOnly`: absent or null is false.
    Result<bool> optional_flag(Invoke const& call, std::string_view key)
    {
        // The first lookup serves only to tell absence apart; a present value then goes through
        // the boolean reader, whose error is passed on instead of being taken as false.
        auto value = TRY(framework::args::optional_value(call, key));
        if (!value)
            return false;
        return TRY(framework::args::boolean(call, key));
    }

    class VpnPlugin final : public framework::Plugin {
    public:
        std::string_view name() const override { return "vpn"; }

        Result<void> setup(framework::AppHandle& app) override
        {
            auto directory = app.path().app_data_dir();
            if (!directory)
                return std::unexpected("Failed to resolve app data dir");
            // Managed under this type, which is how route finds it again with
            // args::state<RegistrationManager>; without a data directory setup fails before this
            // and nothing is stored.
            app.manage(std::make_shared<RegistrationManager>(*directory));
            return {};
        }

        bool handle(Invoke& call) override
        {
            auto const name = call.name();
            if (std::ranges::find(kCommands, name) == std::end(kCommands))
                return false;
            // The call is still valid for reject here: route returns errors only from steps ahead
            // of std::move(call), and errors inside a task travel through the task's own result.
            // True is returned even after a refusal, as the call has been dealt with.
            if (auto refused = route(call, name); !refused)
                call.reject(refused.error());
            return true;
        }

    private:
        static Result<void> route(Invoke& call, std::string_view name)
        {
            namespace args = framework::args;
            if (name == "biometric_check") {
                auto body = [](Invoke&) -> Task<Result<Ordered>> {
                    Ordered answer = { { "available", false },
                        { "reason", "Biometrics not supported on this platform" }, { "type", "none" } };
                    co_return answer;
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "biometric_authenticate") {
                auto body = [](Invoke&) -> Task<Result<Ordered>> {
                    // The failure is told inside the payload as success false, while the command
                    // itself succeeds.
                    Ordered answer
                        = { { "error", "Biometrics not available on this platform" }, { "success", false } };
                    co_return answer;
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_profile_enabled") {
                auto body = [](Invoke&) -> Task<Result<bool>> { co_return false; };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_status") {
                auto body = [](Invoke&) -> Task<Result<Ordered>> {
                    auto asking = get_backend().status();
                    auto status = co_await std::move(asking);
                    if (!status)
                        co_return std::unexpected(std::move(status.error()));
                    co_return json_of(*status);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_runtime_status") {
                auto body = [](Invoke&) -> Task<Result<Ordered>> {
                    auto asking = get_backend().runtime_status();
                    auto status = co_await std::move(asking);
                    if (!status)
                        co_return std::unexpected(std::move(status.error()));
                    co_return json_of(*status);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_get_config" || name == "vpn_registration_status"
                || name == "vpn_check_keys_sync") {
                // These queries await nothing, so the call is answered here and never moved; one
                // state read serves whichever of the three was asked.
                auto manager = TRY(args::state<RegistrationManager>(call, "regManager"));
                auto state = manager->get_state();
                if (name == "vpn_get_config")
                    call.answer(Result<Ordered>(
                        state.server_config ? json_of(*state.server_config) : Ordered(nullptr)));
                else if (name == "vpn_registration_status")
                    call.answer(Result<Ordered>(json_of(state)));
                else
                    call.answer(Result<Ordered>(json_of(commands::check_keys_sync(state))));
            } else if (name == "vpn_stop") {
                // Stopping asks for no registration manager, so a lack of that state cannot refuse
                // it; vpn_stop therefore gets a null services.manager.
                auto services = services_for(call, nullptr);
                auto body = [services](Invoke&) -> Task<Result<Ordered>> {
                    auto stopping = commands::vpn_stop(services);
                    auto stopped = co_await std::move(stopping);
                    if (!stopped)
                        co_return std::unexpected(std::move(stopped.error()));
                    co_return json_of(*stopped);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_quick_connect") {
                // Everything route can refuse is read before the hand-over, in this order: a bad
                // accessToken is reported ahead of a bad existingProfileOnly.
                auto token = TRY(args::optional_text(call, "accessToken"));
                auto existing_only = TRY(optional_flag(call, "existingProfileOnly"));
                auto manager = TRY(args::state<RegistrationManager>(call, "regManager"));
                auto services = services_for(call, manager);
                // The captures are copies held by the closure, not by the coroutine frame, so the
                // closure moved into spawn_command has to outlive the task it starts.
                auto body = [services, token, existing_only](Invoke&) -> Task<Result<Ordered>> {
                    auto connecting = commands::vpn_quick_connect(services, token, existing_only);
                    auto connected = co_await std::move(connecting);
                    if (!connected)
                        co_return std::unexpected(std::move(connected.error()));
                    co_return json_of(*connected);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_sync_config") {
                auto token = TRY(args::optional_text(call, "accessToken"));
                auto manager = TRY(args::state<RegistrationManager>(call, "regManager"));
                auto services = services_for(call, manager);
                auto body = [services, token](Invoke&) -> Task<Result<bool>> {
                    auto syncing = commands::vpn_sync_config(services, token);
                    co_return co_await std::move(syncing);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "vpn_force_reset") {
                auto manager = TRY(args::state<RegistrationManager>(call, "regManager"));
                auto services = services_for(call, manager);
                auto body = [services](Invoke&) -> Task<Result<void>> {
                    auto resetting = commands::vpn_force_reset(services);
                    co_return co_await std::move(resetting);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else {
                auto manager = TRY(args::state<RegistrationManager>(call, "regManager"));
                auto services = services_for(call, manager);
                // Settled now because name is only a view and the body runs after the call has
                // been moved.
                bool const recover = name == "vpn_recover_keys";
                auto body = [services, recover](Invoke&) -> Task<Result<std::string>> {
                    auto making = recover ? commands::vpn_recover_keys(services)
                                          : commands::vpn_generate_keys(services);
                    co_return co_await std::move(making);
                };
                framework::spawn_command(std::move(call), std::move(body));
            }
            return {};
        }
    };

}

std::unique_ptr<framework::Plugin> init() { return std::make_unique<VpnPlugin>(); }

// The backend is a function-local static: built on the first call, once even with several threads,
// and shared by the status commands and, through its address, by services_for.
platform::VPNBackend& get_backend()
{
    // The key store needs the secret store's key, which the changing
    // commands have asked for before any start; until then there is none.
    static platform::linux::LinuxVPNBackend backend(
        []() -> std::expected<std::optional<std::string>, std::string> {
            auto store = secret_store::SecretStore::kept();
            if (!store)
                return std::unexpected(std::string(secret_store::kNoAnswer));
            // A new KeyStore is made for each load, so the key is looked up when the backend asks
            // and not when the backend is built.
            keys::KeyStore keys(keys::default_key_folder(), std::move(*store), keys::application_key_ring());
            return keys.load_private_key();
        });
    return backend;
}

}
