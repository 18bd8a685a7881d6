// Host queries and factories of the application's root module: the private
// IPv4 addresses of this machine and the HTTP client factory.
// Callable from any thread.
#pragma once

#include <framework/result.h>

#include <net/http.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

inline constexpr char const* kLogTarget = "kelvora_hub_lib";

// Whether a dotted-quad address of this machine may lead to printers: the
// private ranges 10/8, 172.16/12, 192.168/16 and the shared range 100.64/10,
// never loopback or link-local.
bool is_printer_network_address(std::uint32_t host_order_address);

// The machine's addresses in those ranges, each once, in interface order.
std::vector<std::string> local_ipv4_addresses();

// An HTTP client of the shared engine: 15 s to connect, `timeout` for the
// whole exchange, body included.
struct HttpClient {
    std::shared_ptr<framework::net::Engine> engine;
    framework::net::Options options;

    framework::net::Transfer start(framework::net::Request request) const { return engine->start(std::move(request), options); }
};

framework::Result<HttpClient> http_client(std::chrono::milliseconds timeout);

}
