#include "request.hpp"

#include <algorithm>
#include <array>

namespace kelvora::printer_http {

namespace {

constexpr std::array<std::string_view, 19> kDroppedHeaders {
    "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
    "connection", "content-length", "cookie", "date", "dnt", "expect", "host", "origin", "referer",
    "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"
};

bool token_char(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool control_byte(unsigned char c)
{
    return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
}

bool has_control_byte(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return control_byte(static_cast<unsigned char>(c)); });
}

}

namespace request {

std::expected<void, std::string> check_method(std::string_view method)
{
    if (method.empty() || !std::ranges::all_of(method, [](char c) { return token_char(static_cast<unsigned char>(c)); }))
        return std::unexpected("Invalid method: " + std::string(method));
    return {};
}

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
    if (auto method = check_method(meta.method); !method)
        return std::unexpected(method.error());
    framework::net::Headers headers;
    for (auto const& [given_name, value] : meta.headers) {
        if (given_name.empty() || !std::ranges::all_of(given_name, [](char c) { return token_char(static_cast<unsigned char>(c)); }))
            return std::unexpected("Invalid header name: " + given_name);
        std::string name = given_name;
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::ranges::find(kDroppedHeaders, name) != kDroppedHeaders.end() || name.starts_with("proxy-") || name.starts_with("sec-"))
            continue;
        if (has_control_byte(value))
            return std::unexpected("Invalid value for header " + name);
        headers.emplace_back(std::move(name), value);
    }
    if (body.empty() && (meta.method == "POST" || meta.method == "PUT"))
        headers.emplace_back("content-length", "0");
    if (std::ranges::any_of(headers, [](auto const& h) { return h.first == "range"; }))
        headers.emplace_back("accept-encoding", "identity");
    if (origin) {
        if (has_control_byte(*origin))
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

}

}
