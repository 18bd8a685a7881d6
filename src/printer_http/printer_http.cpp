#include "printer_http.hpp"

namespace kelvora::printer_http {

PrinterHttp::PrinterHttp(Client built, Settings const& settings)
    : client(std::move(built))
    , hub_host(settings.hub_host)
    , fetches(settings.clock)
    , uploads(settings.clock)
{
}

std::expected<std::unique_ptr<PrinterHttp>, std::string> PrinterHttp::create(Settings settings)
{
    auto engine = settings.engine ? settings.engine : framework::net::Engine::shared();
    auto built = client::build(std::move(engine));
    if (!built)
        return std::unexpected(built.error());
    return std::unique_ptr<PrinterHttp>(new PrinterHttp(std::move(*built), settings));
}

}
