/*
 * Turns a requested page path into an asset ready to send. serve_asset normalises the path, tries
 * a few keys in the embedded table and falls back to the entry page. The key that matched, not the
 * requested path, then selects the MIME type and the script hashes. Nothing is kept between calls.
 */
#include "framework/core/asset_server.hpp"

#include "framework/core/log.hpp"

#include <array>
#include <utility>

namespace framework {

std::string mime_type_for(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types { {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".ttf", "font/ttf" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/x-icon" },
        { ".wasm", "application/wasm" },
        { ".txt", "text/plain" },
    } };
    for (auto [extension, type] : types) {
        // The suffix includes its dot, so `/a.mjs` cannot match `.js` and table order does not
        // matter. The comparison is case-sensitive.
        if (key.ends_with(extension))
            return std::string(type);
    }
    return "application/octet-stream";
}

std::string page_csp(std::string_view policy, std::vector<std::string> const& hashes)
{
    std::string text(policy);
    // An empty policy must not start with a separator.
    if (!text.empty())
        text += "; ";
    text += "script-src 'self'";
    for (auto const& hash : hashes) {
        text += ' ';
        text += hash;
    }
    return text;
}

std::optional<ServedAsset> serve_asset(Context const& context, std::string_view path)
{
    std::string requested(path);
    // `/docs/` and `/docs` look up the same keys; `/` becomes empty and so means the entry page.
    if (requested.ends_with('/'))
        requested.pop_back();
    if (requested.empty())
        requested = "index.html";
    if (!requested.starts_with('/'))
        requested.insert(0, "/");

    ServedAsset served;
    std::optional<Bytes> body;
    // `/docs` tries `/docs`, `/docs.html`, then `/docs/index.html`. An entry that does not decode
    // counts as a miss.
    for (auto const& key : { requested, requested + ".html", requested + "/index.html" }) {
        if ((body = context.assets.get(key))) {
            served.key = key;
            break;
        }
    }
    if (!body) {
        log::record(log::Level::Debug, "framework::assets", "Asset `{}` not found; fallback to index.html",
            requested);
        // Resetting the key makes the MIME type and policy describe the page actually sent.
        served.key = "/index.html";
        body = context.assets.get(served.key);
        if (!body)
            return std::nullopt;
    }
    served.body = std::move(*body);
    served.mime_type = mime_type_for(served.key);
    if (served.key.ends_with(".html")) {
        served.csp = context.config.dangerous_disable_asset_csp_modification
            ? context.config.csp
            : page_csp(context.config.csp, context.assets.csp_hashes(served.key));
    }
    return served;
}

}
