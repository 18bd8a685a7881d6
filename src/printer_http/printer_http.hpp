// `PrinterHttp`, the gateway's shared state: one HTTP client, the per-host
// limits, and the registries of streamed fetches and open uploads. Created
// once at start-up and looked up by type by every gateway command.
#pragma once

#include "src/printer_http/client.hpp"
#include "src/printer_http/host_limits.hpp"
#include "src/printer_http/registry.hpp"

#include <expected>
#include <memory>
#include <string>

namespace kelvora::printer_http {

struct LiveResponse;
struct UploadSlot;

class PrinterHttp {
public:
    // `hub_host`: the hub API host that uploads and downloads may reach over HTTPS.
    static std::expected<std::unique_ptr<PrinterHttp>, std::string> create(std::string hub_host);

    Client client;
    std::string hub_host;
    HostLimits limits;
    Registry<LiveResponse> fetches;
    Registry<UploadSlot> uploads;

private:
    PrinterHttp(Client client, std::string hub_host);
};

}
