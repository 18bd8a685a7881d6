/*
 * Assembles the headers and body of an outgoing request in two steps: names that the page may not
 * set are dropped, then the values decided here are added. As the drop comes first, `origin`,
 * `accept-encoding` and `content-length` appear at most once and with this code's value. The first
 * bad method, name or value ends the work with an error string. Transfer credentials take a
 * separate path that skips the drop list but passes the same header check.
 */
#include "src/printer_http/request.hpp"
#include "framework/core/result.hpp"

#include "framework/net/fields.hpp"

#include <algorithm>
#include <array>

namespace kelvora::printer_http {

namespace {

    // Entries must be lower case, since `build` lower-cases a name before looking it up here.
    constexpr std::array<std::string_view, 19> kDroppedHeaders { "accept-charset", "accept-encoding",
        "access-control-request-headers", "access-control-request-method", "connection", "content-length",
        "cookie", "date", "dnt", "expect", "host", "origin", "referer", "set-cookie", "te", "trailer",
        "transfer-encoding", "upgrade", "via" };

}

namespace request {

    std::string webview_origin(std::string_view page_url)
    {
        auto url = framework::net::parse_url(page_url);
        if (!url)
            return "null";
        if (url->scheme == kAppScheme)
            return kAppOrigin;
        return url->origin();
    }

    std::expected<framework::net::Request, std::string> build(
        FetchMeta const& meta, Url const& url, std::string body, std::optional<std::string> const& origin)
    {
        TRY(framework::net::check_method(meta.method));
        framework::net::Headers headers;
        for (auto const& [given_name, value] : meta.headers) {
            TRY(framework::net::check_header_name(given_name));
            std::string name = given_name;
            std::ranges::transform(
                name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Skipping before the value check means that a bad value under a dropped name does not
            // fail the request.
            if (std::ranges::find(kDroppedHeaders, name) != kDroppedHeaders.end()
                || name.starts_with("proxy-") || name.starts_with("sec-"))
                continue;
            TRY(framework::net::check_header(name, value));
            headers.emplace_back(std::move(name), value);
        }
        // An empty body is not attached below, so its zero length is stated here.
        if (body.empty() && (meta.method == "POST" || meta.method == "PUT"))
            headers.emplace_back("content-length", "0");
        // A range counts bytes of the encoded form, so a slice of a compressed body could not be
        // decoded alone.
        if (std::ranges::any_of(headers, [](auto const& h) { return h.first == "range"; }))
            headers.emplace_back("accept-encoding", "identity");
        if (origin) {
            if (!framework::net::is_field_value(*origin))
                return std::unexpected("Invalid webview origin: " + *origin);
            headers.emplace_back("origin", *origin);
        }
        framework::net::Request out;
        out.method = meta.method;
        out.url = url.href();
        out.headers = std::move(headers);
        if (!body.empty())
            out.body = std::make_shared<std::string const>(std::move(body));
        return out;
    }

    std::expected<framework::net::Headers, std::string> credential_headers(
        std::optional<std::string> const& auth_token, std::optional<std::string> const& api_key)
    {
        framework::net::Headers headers;
        if (auth_token)
            headers.emplace_back("authorization", "Bearer " + *auth_token);
        if (api_key)
            headers.emplace_back("x-api-key", *api_key);
        for (auto const& [name, value] : headers) {
            TRY(framework::net::check_header(name, value));
        }
        return headers;
    }

}

}
