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

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

}
