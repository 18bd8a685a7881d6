#include "icon.h"

#include <kelvora_config/app.h>

#include <fmt/format.h>
#include <string_view>
#include <vector>

namespace kelvora::config {

namespace {

// Build settings (see CMakeLists.txt).
constexpr std::string_view hub_host = KELVORA_HUB_HOST;
constexpr std::string_view sign_in_host = KELVORA_SIGN_IN_HOST;
constexpr std::string_view fonts_host = KELVORA_FONTS_HOST;
constexpr std::string_view updates_host = KELVORA_UPDATES_HOST;
constexpr std::string_view updater_pubkey = KELVORA_UPDATER_PUBKEY;

constexpr std::string_view printer_ports[] = { "7125", "7200", "1984", "8080" };

std::string join(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string text;
    for (auto const& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

framework::WindowConfig main_window()
{
    framework::WindowConfig window;
    window.label = "main";
    window.create = true;
    window.url = "index.html";
    window.title = "Kelvora Hub";
    window.width = 1360;
    window.height = 860;
    window.min_width = 800;
    window.min_height = 600;
    window.center = false;
    window.background_color = framework::Rgba { 11, 11, 15, 255 };
    window.drag_drop_enabled = false;
    return window;
}

}

std::string content_security_policy()
{
    std::vector<std::string> connect { "'self'", "ipc:", "http://ipc.localhost", fmt::format("https://{}", sign_in_host),
        fmt::format("https://{}", hub_host) };
    for (auto scheme : { "http", "ws" }) {
        for (auto port : printer_ports)
            connect.push_back(fmt::format("{}://*:{}", scheme, port));
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> directives {
        { "default-src", { "'self'" } },
        { "connect-src", connect },
        { "img-src", { "'self'", "asset:", "http://asset.localhost", "data:", "blob:", "http:", "https:" } },
        { "media-src", { "'self'", "blob:", "data:", "http:", "https:" } },
        { "style-src", { "'self'", "'unsafe-inline'", fmt::format("https://{}", fonts_host) } },
        { "font-src", { "'self'", fmt::format("https://{}", fonts_host) } },
    };
    std::vector<std::string> texts;
    for (auto const& [name, sources] : directives)
        texts.push_back(name + " " + join(sources, " "));
    return join(texts, "; ");
}

framework::Context generate_context(framework::Assets assets)
{
    framework::Context context;
    auto& config = context.config;
    config.product_name = "KelvoraHub";
    config.version = "1.0.245";
    config.identifier = "tech.kelvora.hub";
    config.windows.push_back(main_window());
    config.csp = content_security_policy();
    config.frontend_dist = "../dist";
    config.dev_url = "http://localhost:5180/";
    config.icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
        "icons/icon.ico" };
    config.plugins["deep-link"] = { { "desktop", { { "schemes", { "kelvorahub" } } } } };
    config.plugins["updater"] = {
        { "endpoints", { fmt::format("https://{}/KelvoraHub/stable/latest.json", updates_host) } },
        { "pubkey", updater_pubkey },
        { "windows", { { "installMode", "passive" } } },
    };

    auto version = framework::SemVer::parse(config.version);
    if (!version)
        throw std::runtime_error(version.error());
    context.package = framework::PackageInfo {
        .name = config.product_name,
        .version = *version,
        .authors = "",
        .description = "",
        .package_name = "kelvora-hub",
    };
    context.icon = window_icon();
    context.assets = std::move(assets);
    return context;
}

}
