/*
 * Builds the rows that bind each bambu_* name to the function of that name in the bambu namespace.
 * Arguments are taken and the handler runs on the shared runtime, not on the thread that delivered
 * the call. Kinds match parameters by position, so a row and its function's signature must change
 * together.
 */
#include "app/bambu_routes.hpp"

#include "src/bambu/bambu.hpp"

namespace kelvora::router {

std::vector<Route> bambu_routes()
{
    using bambu::HubDiscovery;
    using bambu::Manager;
    // The state is looked up by type; the quoted field only names it in the error text.
    State<Manager> const manager { "manager" };
    State<HubDiscovery> const hub { "discovery" };
    return {
        task("bambu_connect_send", bambu::bambu_connect_send, manager, hub, Text { "path" }),
        task("bambu_connect_status", bambu::bambu_connect_status, manager, hub),
        task("bambu_remove", bambu::bambu_remove, manager, hub, Text { "id" }),
        task("bambu_rename", bambu::bambu_rename, manager, hub, Text { "id" }, Text { "name" }),
        task("bambu_add_send", bambu::bambu_add_send, manager, hub, Text { "serial" },
            OptionalText { "name" }),
        task("bambu_command", bambu::bambu_command, manager, hub, Text { "id" }, Text { "command" }),
        task("bambu_update_code", bambu::bambu_update_code, manager, hub, Text { "id" }, Text { "code" }),
        task("bambu_add_control", bambu::bambu_add_control, manager, hub, Text { "host" }, Text { "serial" },
            OptionalText { "name" }, Text { "code" }),
        task("bambu_probe", bambu::bambu_probe, manager, hub, Text { "host" }),
        task("bambu_states", bambu::bambu_states, manager, hub),
        task("bambu_list", bambu::bambu_list, manager, hub),
        task("bambu_discover", bambu::bambu_discover, manager, hub),
    };
}

}
