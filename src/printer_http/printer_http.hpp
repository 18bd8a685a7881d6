// `PrinterHttp`, the gateway's shared state: one HTTP client, the per-host
// limits, and the registries of streamed fetches and open uploads. Created
// once at start-up and looked up by type by every gateway command.
#pragma once

#include "client.hpp"
#include "host_limits.hpp"
#include "registry.hpp"

#include <expected>
#include <memory>
#include <string>

namespace kelvora::printer_http {

struct LiveResponse;
struct UploadSlot;

struct Settings {
    // The hub API host that uploads and downloads may reach over HTTPS.
    std::string hub_host;
    std::function<Clock::time_point()> clock { Clock::now };
    std::shared_ptr<framework::net::Engine> engine;
};

class PrinterHttp {
public:
    static std::expected<std::unique_ptr<PrinterHttp>, std::string> create(Settings settings = {});

    Client client;
    std::string hub_host;
    HostLimits limits;
    Registry<LiveResponse> fetches;
    Registry<UploadSlot> uploads;

private:
    PrinterHttp(Client client, Settings const& settings);
};

}
