// Turns a request that the interface composed into an outgoing request under
// the gateway's header policy, and derives the Origin of the calling web view.
#pragma once

#include "scope.hpp"

#include <net/http.hpp>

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

std::expected<void, std::string> check_method(std::string_view method);
std::string webview_origin(std::string_view page_url);
std::expected<framework::net::Request, std::string> build(
    FetchMeta const& meta, Url const& url, std::string body, std::optional<std::string> const& origin);

}

using framework::net::reason_phrase;

}
