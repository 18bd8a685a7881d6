// The URL parser against libcurl. A URL the parser accepts must serialise to
// an href that parses back to the same href; for http and https, libcurl must
// read that href (with the flags a transfer uses) as the same scheme, host and
// port. Kinds starting with "raw input" compare libcurl's reading of the
// unparsed input instead: they show what handing libcurl the text as given
// would reach.
#include "fuzz/driver.hpp"

#include "framework/net/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <memory>

namespace {

using kelvora::fuzz::Finding;
using kelvora::fuzz::printable;

struct Reading {
    std::string scheme;
    std::string host;
    std::string port;
};

std::expected<Reading, std::string> curl_reading(std::string const& text)
{
    static bool const ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready)
        return std::unexpected("curl_global_init failed");
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    auto set = curl_url_set(
        handle.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (set != CURLUE_OK)
        return std::unexpected(curl_url_strerror(set));
    auto part = [&](CURLUPart which, unsigned flags) -> std::string {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK)
            return {};
        std::string out(value);
        curl_free(value);
        return out;
    };
    Reading reading { part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0),
        part(CURLUPART_PORT, CURLU_DEFAULT_PORT) };
    if (auto zone = part(CURLUPART_ZONEID, 0); !zone.empty())
        reading.host += "%" + zone;
    return reading;
}

std::optional<Finding> compare(
    std::string const& kind, framework::net::Url const& url, Reading const& curl, std::string const& text)
{
    auto port = std::to_string(*url.port_or_default());
    // libcurl keeps the case of host names as given.
    auto host = curl.host;
    std::ranges::transform(
        host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (curl.scheme == url.scheme && host == url.host && curl.port == port)
        return std::nullopt;
    std::string what = curl.scheme != url.scheme ? "scheme" : host != url.host ? "host" : "port";
    return Finding { kind + ": " + what + " differs",
        printable(text) + " -> ours " + url.scheme + "://" + url.host + ":" + port + ", curl " + curl.scheme
            + "://" + printable(curl.host) + ":" + curl.port };
}

std::optional<Finding> check(std::string_view input)
{
    auto url = framework::net::parse_url(input);
    if (!url)
        return std::nullopt;
    auto href = url->href();
    auto again = framework::net::parse_url(href);
    if (!again || again->href() != href)
        return Finding { "href does not parse back to itself",
            printable(input) + " -> " + printable(href) + " -> "
                + (again ? printable(again->href()) : again.error()) };
    if (url->scheme != "http" && url->scheme != "https")
        return std::nullopt;
    if (std::ranges::any_of(href, [](char c) { return c <= ' ' || c > '~'; }))
        return Finding { "href holds a space or a non-ASCII byte", printable(href) };

    auto curl = curl_reading(href);
    if (!curl)
        return Finding { "curl rejects the href", printable(href) + ": " + curl.error() };
    if (auto differs = compare("href", *url, *curl, href))
        return differs;

    if (auto raw = curl_reading(std::string(input)))
        return compare("raw input", *url, *raw, std::string(input));
    return std::nullopt;
}

}

kelvora::fuzz::Target kelvora::fuzz::fuzz_target()
{
    return { "url",
        { "http://", "https://", "ws://", "ftp://", "file://", "HTTP://", "@", "\\", ":", "//", "/", "?", "#",
            ".", "..", "/../", "%2e", "%2E", "%2e%2e", "%40", "%5c", "%00", "%25", "%3a", "[::1%25", "[::1]",
            "[::]", "[::ffff:127.0.0.1]", "[1:2:3:4:5:6:7:8]", "0x7f.1", "0177.0.0.1", "2130706433",
            "127.0.0.1", "127.1", "10.0.0.5", "localhost", "xn--", ":7125", ":80", ":443", ":0", ":65535",
            ":65536", "user:pass@", "\t", "\n", "\r", " ", "\x7f", "\xc3\xa9", "\xef\xbc\x8e" },
        check };
}
