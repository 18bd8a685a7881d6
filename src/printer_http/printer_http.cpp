/*
 * Builds the gateway's shared state, or passes on the error when the client cannot be built.
 */
#include "src/printer_http/printer_http.hpp"
#include "framework/core/result.hpp"

namespace kelvora::printer_http {

PrinterHttp::PrinterHttp(Client built, std::string hub, framework::Clock const& time)
    : client(std::move(built))
    , hub_host(std::move(hub))
    , clock(time)
{
}

std::expected<std::unique_ptr<PrinterHttp>, std::string> PrinterHttp::create(
    std::string hub_host, framework::Clock const& clock)
{
    auto built = TRY(client::build(framework::net::Engine::shared()));
    // The constructor is private, so `std::make_unique` could not call it.
    return std::unique_ptr<PrinterHttp>(new PrinterHttp(std::move(built), std::move(hub_host), clock));
}

}
