// Turns a request that the interface composed into an outgoing request under
// the gateway's header policy, derives the Origin of the calling web view, and
// turns the credentials of transfers into headers.
#pragma once

#include "src/printer_http/scope.hpp"

#include "framework/net/http.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::printer_http {

// The origin the framework gives the application's embedded pages.
inline constexpr char kAppScheme[] = "kelvora";
inline constexpr char kAppOrigin[] = "kelvora://localhost";

struct FetchMeta {
    std::string id;
    std::string method;
    std::string url;
    framework::net::Headers headers;
};

namespace request {

    std::string webview_origin(std::string_view page_url);
    std::expected<framework::net::Request, std::string> build(
        FetchMeta const& meta, Url const& url, std::string body, std::optional<std::string> const& origin);

    // The credentials of an upload or a download as headers, each when given:
    // `authorization: Bearer <token>` and `x-api-key: <key>`. Fails, before
    // anything is sent, when one cannot be sent as a header value.
    std::expected<framework::net::Headers, std::string> credential_headers(
        std::optional<std::string> const& auth_token, std::optional<std::string> const& api_key);

}

using framework::net::reason_phrase;

}
