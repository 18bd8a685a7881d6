#include "src/printer_http/lanes.hpp"

#include <algorithm>
#include <array>

namespace kelvora::printer_http {

namespace {

    // Moonraker's POST endpoints that act on the printer. Matched on the exact
    // path: another spelling of one of them only loses its priority.
    constexpr std::array<std::string_view, 11> kCommandPaths {
        "/printer/emergency_stop",
        "/printer/print/pause",
        "/printer/print/resume",
        "/printer/print/cancel",
        "/printer/print/start",
        "/printer/gcode/script",
        "/printer/firmware_restart",
        "/printer/restart",
        "/machine/reboot",
        "/machine/shutdown",
        "/server/files/upload",
    };

}

Lane lane_of(std::string_view method, Url const& url)
{
    if (method != "POST")
        return Lane::Bulk;
    return std::ranges::find(kCommandPaths, url.path) == kCommandPaths.end() ? Lane::Bulk : Lane::Command;
}

}
