/*
 * Finds the handler for a command by name and runs it. The application's table joins a few rows
 * given here with those of the four route groups; it is built on first use and does not change
 * afterwards.
 */
#include "lib/router.h"

#include "app_logs/app_logs.h"
#include "lib/document_routes.h"
#include "lib/gateway_routes.h"
#include "lib/gcode_routes.h"
#include "lib/host.h"
#include "lib/record_routes.h"
#include "power/supplies.h"

#include <algorithm>
#include <iterator>

namespace kelvora::router {

Router::Router(std::vector<Route> routes)
    : m_routes(std::move(routes))
{
}

bool Router::route(framework::Invoke& call) const
{
    // A linear search that takes the first match, so with a repeated name the earlier row wins. An
    // unknown command leaves the call untouched and returns false.
    auto found = std::ranges::find(m_routes, std::string_view(call.command()), &Route::name);
    if (found == m_routes.end())
        return false;
    found->run(call);
    return true;
}

Router const& application_router()
{
    // A local static is initialised once, even when several threads arrive together.
    static Router const router([] {
        std::vector<Route> routes {
            sync("local_ipv4_addresses", local_ipv4_addresses),
            task("power_on_battery", [] { return power::supplies::on_battery_in(power::supplies::kPowerSupplyDirectory); }),
            sync("open_logs_folder", app_logs::open_logs_folder, App {}),
        };
        std::ranges::move(gateway_routes(), std::back_inserter(routes));
        std::ranges::move(gcode_routes(), std::back_inserter(routes));
        std::ranges::move(record_routes(), std::back_inserter(routes));
        std::ranges::move(document_routes(), std::back_inserter(routes));
        return routes;
    }());
    return router;
}

bool route(framework::Invoke& call)
{
    return application_router().route(call);
}

}
