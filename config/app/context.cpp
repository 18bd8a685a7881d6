/*
 * Builds the context the application starts from: fixed identity and window settings, with the
 * policy, updater settings and command grant taken from other configuration functions. The version
 * and the grant can fail, and either failure throws, so a caller never receives a half-filled
 * context. The grant is wrapped in a callable that turns each check into the framework's own scope
 * type.
 */
#include "config/app/icon.hpp"
#include "framework/core/result.hpp"

#include "config/app/app.hpp"

#include "config/hosts/hosts.hpp"
#include "config/permissions/main_grant.hpp"

#include <memory>
#include <stdexcept>
#include <string_view>

namespace kelvora::config {

namespace {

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
        window.title_bar_style = framework::TitleBarStyle::overlay;
        return window;
    }

    // The command check of the resolved grant; scope entries reach commands as `{"url": …}`.
    framework::CommandAuthority authority_of(framework::acl::Authority authority)
    {
        // The grant sits behind a shared pointer to const, so copies of this callable share one
        // unchanging authority that lives as long as the last of them.
        return [authority = std::make_shared<framework::acl::Authority const>(std::move(authority))](
                   std::string_view key, std::string_view window, std::string_view webview,
                   bool local) -> framework::Result<std::optional<framework::CommandScope>> {
            // There are three outcomes: a failed check passes its error on, a command without a
            // grant gives nullopt, and a granted one gives a scope. A grant without entries still
            // gives a scope, with both lists empty, which must not be confused with nullopt.
            auto checked = TRY(authority->check(key, window, webview, local));
            if (!checked)
                return std::nullopt;
            framework::CommandScope scope;
            for (auto const& entry : (checked)->allow)
                scope.allow.push_back({ { "url", entry.url } });
            for (auto const& entry : (checked)->deny)
                scope.deny.push_back({ { "url", entry.url } });
            return scope;
        };
    }

}

framework::Context generate_context(framework::Assets assets)
{
    framework::Context context;
    // A reference into the context, so the settings below land directly in the object that is
    // returned.
    auto& config = context.config;
    config.product_name = "KelvoraHub";
    config.version = "1.0.245";
    config.identifier = "tech.kelvora.hub";
    config.windows.push_back(main_window());
    config.csp = ::kelvora::config::content_security_policy();
    config.frontend_dist = "../dist";
    config.dev_url = "http://localhost:5180/";
    config.icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
        "icons/icon.ico" };
    config.plugins["deep-link"] = { { "desktop", { { "schemes", { "kelvorahub" } } } } };
    config.plugins["updater"] = {
        { "endpoints", { ::kelvora::config::updater_endpoint() } },
        { "pubkey", ::kelvora::config::updater_pubkey() },
        { "windows", { { "installMode", "passive" } } },
    };

    // The package version is parsed from the configured string, so the two cannot drift apart. A
    // string that does not parse throws here, before the result is dereferenced below.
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
    auto authority = ::kelvora::config::command_authority();
    if (!authority)
        throw std::runtime_error(authority.error());
    // The error check above has to come first, since this dereferences the result and moves the
    // authority out of it.
    context.authority = authority_of(std::move(*authority));
    context.icon = window_icon();
    context.assets = std::move(assets);
    return context;
}

}
