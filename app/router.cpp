/*
 * Assembles the command table from the rows defined here and those of each subsystem, then finds a
 * call's row by name and runs it. The table is built once, on first use, and is constant
 * afterwards, so lookups need no lock. The handlers here add what the tunnel and host functions
 * lack: settings, an event for the page and JSON answers.
 */
#include "app/router.hpp"

#include "app/bambu_routes.hpp"
#include "app/document_routes.hpp"
#include "app/gateway_routes.hpp"
#include "app/gcode_routes.hpp"
#include "app/host.hpp"
#include "app/record_routes.hpp"
#include "app/secret_file_routes.hpp"
#include "src/app_logs/app_logs.hpp"
#include "src/power/supplies.hpp"

#include "config/hosts/hosts.hpp"
#include "src/ssh_tunnel/ssh_tunnel.hpp"

#include <algorithm>
#include <iterator>

namespace kelvora::router {

Router::Router(std::vector<Route> routes)
    : m_routes(std::move(routes))
{
}

bool Router::route(framework::Invoke& call) const
{
    // Compares the command with each row's name in table order, so if two rows shared a name, the
    // earlier one would answer.
    auto found = std::ranges::find(m_routes, std::string_view(call.command()), &Route::name);
    if (found == m_routes.end())
        return false;
    // A task row moves the call away and returns before its handler is done. True therefore means
    // that a row took the call, not that it has been answered, and the call must not be used after
    // this.
    found->run(call);
    return true;
}

namespace {

    // The tunnel's settings are the defaults unless the test program registered
    // its own (shorter limits); the CA file is always the one of the hosts.
    framework::Task<framework::Result<framework::Json>> open_ssh_tunnel(
        framework::AppHandle app, std::string base_url, std::string token)
    {
        ssh_tunnel::Settings settings;
        // Copies the registered settings, so the change below stays with this one tunnel.
        if (auto registered = app.try_state<ssh_tunnel::Settings>())
            settings = *registered;
        // Must follow the copy, which would otherwise overwrite it. With no file configured in the
        // hosts, the field keeps the value it already had.
        if (auto const& ca = kelvora::config::hosts().extra_ca_file)
            settings.extra_ca_file = ca->string();
        // The tunnel can close after this command has answered, so the callback owns its own copy
        // of the handle.
        auto on_closed = [app](ssh_tunnel::Closed const& closed) {
            app.emit(ssh_tunnel::kClosedEvent, framework::Json(closed));
        };
        // The address, token and settings are passed as named variables of this frame, which stays
        // alive until the await ends.
        auto opening = ssh_tunnel::open_ssh_tunnel(base_url, token, settings, std::move(on_closed));
        auto opened = co_await std::move(opening);
        if (!opened)
            co_return std::unexpected(std::move(opened.error()));
        co_return framework::Json(*opened);
    }

    // The hub and sign-in origins the page talks to: the build's, or a test override.
    framework::Json app_hosts()
    {
        auto const& hosts = kelvora::config::hosts();
        return framework::Json { { "hub", hosts.hub_api }, { "id", hosts.sign_in } };
    }

    // Answers null only after the closing has been awaited.
    framework::Task<framework::Result<void>> close_ssh_tunnel()
    {
        auto closing = ssh_tunnel::close_ssh_tunnel();
        co_await std::move(closing);
        co_return framework::Result<void>();
    }

}

Router const& application_router()
{
    // A local static is initialised once, even if several threads arrive together. Row names are
    // views of string literals, so they stay valid for the whole run.
    static Router const router([] {
        std::vector<Route> routes {
            sync("app_hosts", app_hosts),
            sync("local_ipv4_addresses", local_ipv4_addresses),
            task("power_on_battery",
                [] { return power::supplies::on_battery_in(power::supplies::kPowerSupplyDirectory); }),
            sync("open_logs_folder", app_logs::open_logs_folder, App {}),
            task("open_ssh_tunnel", open_ssh_tunnel, App {}, Text { "baseUrl" }, Text { "token" }),
            task("close_ssh_tunnel", close_ssh_tunnel),
        };
        // Each list is a temporary, so its rows are moved out rather than copied with their
        // handlers.
        std::ranges::move(gateway_routes(), std::back_inserter(routes));
        std::ranges::move(gcode_routes(), std::back_inserter(routes));
        std::ranges::move(record_routes(), std::back_inserter(routes));
        std::ranges::move(document_routes(), std::back_inserter(routes));
        std::ranges::move(bambu_routes(), std::back_inserter(routes));
        std::ranges::move(secret_file_routes(), std::back_inserter(routes));
        return routes;
    }());
    return router;
}

bool route(framework::Invoke& call) { return application_router().route(call); }

}
