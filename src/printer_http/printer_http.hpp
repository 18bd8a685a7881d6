// `PrinterHttp`, the gateway's shared state: one HTTP client, the per-host
// limits, the clock that upload limits are measured on, and the registries of streamed fetches and open
// uploads. Created once at start-up and looked up by type by every gateway command.
#pragma once

#include "src/printer_http/client.hpp"
#include "src/printer_http/host_limits.hpp"
#include "src/printer_http/registry.hpp"

#include "framework/core/clock.hpp"

#include <expected>
#include <memory>
#include <string>

namespace kelvora::printer_http {

struct LiveResponse;
struct UploadSlot;

class PrinterHttp {
public:
    // `hub_host`: the hub API host that uploads and downloads may reach over HTTPS.
    static std::expected<std::unique_ptr<PrinterHttp>, std::string> create(
        std::string hub_host, framework::Clock const& clock = framework::steady_clock());

    Client client;
    std::string hub_host;
    framework::Clock const& clock;
    HostLimits limits;
    Registry<LiveResponse> fetches;
    Registry<UploadSlot> uploads;

private:
    PrinterHttp(Client client, std::string hub_host, framework::Clock const& clock);
};

}
