/*
 * Builds a client around the shared network engine, turning an exception raised while getting that
 * engine into an error result, and pairs a fixed connect limit with the caller's total limit.
 */
#include "src/http_client/http_client.hpp"

#include <exception>
#include <string>

namespace kelvora {

namespace {
    constexpr std::chrono::seconds kConnectTimeout { 15 };
}

framework::Result<HttpClient> http_client(std::chrono::milliseconds timeout)
{
    HttpClient client;
    try {
        client.engine = framework::net::Engine::shared();
    } catch (std::exception const& error) {
        return std::unexpected(std::string("HTTP client error: ") + error.what());
    }
    client.options.connect_timeout = kConnectTimeout;
    client.options.total_timeout = timeout;
    return client;
}

}
