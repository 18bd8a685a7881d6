// The printer gateway's frame decoder and request builder. A frame that
// decodes must encode and decode back to the same head and body. Its head is
// read leniently into a request (`page` stands for the calling page's URL);
// when the gateway builds it, the outgoing URL must stay in the printer scope
// and no header may carry CR, LF or NUL or be one that the gateway owns.
#include "fuzz/driver.hpp"

#include "src/printer_http/frame.hpp"
#include "src/printer_http/request.hpp"
#include "src/printer_http/scope.hpp"

#include <algorithm>
#include <array>

namespace {

using kelvora::fuzz::Finding;
using kelvora::fuzz::printable;
namespace printer_http = kelvora::printer_http;

// A missing key and a value of another type both give an empty string, so a head of {"id":7} goes
// on with an empty id instead of ending the check.
std::string text_field(nlohmann::json const& head, char const* key)
{
    auto found = head.find(key);
    return found != head.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns nothing both when the request is refused and when it passes, so only a request that was
// really built is judged.
std::optional<Finding> check_request(nlohmann::json const& head, std::string_view body)
{
    if (!head.is_object())
        return std::nullopt;
    printer_http::FetchMeta meta { text_field(head, "id"), text_field(head, "method"),
        text_field(head, "url"), {} };
    if (auto headers = head.find("headers"); headers != head.end() && headers->is_array()) {
        for (auto const& pair : *headers) {
            // Entries of any other shape are skipped without dropping the rest:
            // [["A","b"],["C"],3] leaves just the header A with value b.
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                meta.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    // Stays unset when the head has no page key. A page that is not a string still counts as
    // present and is handed over as an empty string.
    std::optional<std::string> origin;
    if (head.contains("page"))
        origin = printer_http::request::webview_origin(text_field(head, "page"));
    auto url = printer_http::scope::parse(meta.url);
    if (!url)
        return std::nullopt;
    auto built = printer_http::request::build(meta, *url, std::string(body), origin);
    if (!built)
        return std::nullopt;

    // Comparing the href with the built text, not just parsing it, also catches a URL that is
    // accepted but would be rewritten on the way.
    auto again = printer_http::scope::parse(built->url);
    if (!again || again->href() != built->url)
        return Finding { "built URL leaves the scope", printable(meta.url) + " -> " + printable(built->url) };
    // The search below compares byte for byte, so an entry must be spelled exactly as the builder
    // spells header names, here in lower case.
    static constexpr std::array<std::string_view, 8> kOwned { "host", "transfer-encoding", "connection",
        "upgrade", "te", "trailer", "expect", "cookie" };
    // The strings are walked by length, so a NUL in the middle is seen and does not end the scan.
    auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    for (auto const& [name, value] : built->headers) {
        if (std::ranges::any_of(name, unsafe) || std::ranges::any_of(value, unsafe))
            return Finding { "header carries CR, LF or NUL", printable(name) + ": " + printable(value) };
        if (std::ranges::find(kOwned, name) != kOwned.end())
            return Finding { "page sets a header the gateway owns",
                printable(name) + ": " + printable(value) };
    }
    // A space would end the method early: "GET /a" would put a second target into the request
    // line.
    if (std::ranges::any_of(built->method, unsafe) || built->method.find(' ') != std::string::npos)
        return Finding { "method breaks the request line", printable(built->method) };
    return std::nullopt;
}

std::optional<Finding> check(std::string_view input)
{
    auto decoded = printer_http::frame::decode(input);
    if (!decoded)
        return std::nullopt;
    // Writing the head out as text and parsing it again turns it into the ordered JSON type handed
    // to the encoder.
    auto encoded
        = printer_http::frame::encode(nlohmann::ordered_json::parse(decoded->head.dump()), decoded->body);
    if (!encoded)
        return Finding { "decoded frame does not encode", encoded.error() };
    // Heads are compared as parsed values, not as frame bytes, so JSON spacing in the input may
    // change without a finding.
    auto again = printer_http::frame::decode(*encoded);
    if (!again || again->head != decoded->head || again->body != decoded->body)
        return Finding { "frame does not survive encode and decode", printable(input) };
    return check_request(decoded->head, decoded->body);
}

}

// Every target defines this same function, so a program can link only one of them.
kelvora::fuzz::Target kelvora::fuzz::fuzz_target()
{
    return { "gateway_request",
        { std::string("\0\0\0", 3), "{", "}", "[", "]", "\"", ",", ":", "null", "true", "1e999", "-0",
            "\\u0000", "\\ud800", "\\r\\n",
            "\"method\":", "\"url\":", "\"headers\":", "\"id\":", "\"page\":", "\"GET\"", "\"POST\"",
            "\"HEAD\"", "\"http://127.0.0.1:7125/printer/info\"", "\"http://10.0.0.5/\"",
            "\"kelvora://localhost/\"", "[\"Host\",\"x\"]", "[\"X-A\",\"b\\r\\nc: d\"]",
            "[\"Range\",\"bytes=0-1\"]", "%2e", "@", "\\\\", "\xff\xff\xff\xff" },
        check };
}
