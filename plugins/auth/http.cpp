/*
 * Carries the HTTP traffic of the sign-in code, along with its cookies, form encoding and URL
 * helpers. http_get and http_post prepare a request and pass it to exchange, which adds cookies
 * for provider URLs, sends it, stores the cookies that come back and sorts the answer by status.
 * Beneath that, send finishes once the headers are in, and the body waits in the response's
 * transfer until read_body fetches it. Redirects are reported to the caller with their location
 * instead of being followed here.
 */
#include "plugins/auth/http.hpp"

#include "framework/net/async.hpp"
#include "framework/net/body.hpp"
#include "framework/net/url.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <boost/algorithm/string/trim.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace kelvora::auth {

namespace net = framework::net;
using boost::asio::use_awaitable;

// Status and Decode mean that some answer arrived, so they are network errors. Other kinds, such
// as Request from send or Body from read_body, count as being offline.
AuthError session::classify_send_failure(SendFailure const& failure)
{
    if (failure.kind == SendFailure::Kind::Status || failure.kind == SendFailure::Kind::Decode)
        return AuthError::network(failure.text);
    return AuthError::offline(failure.text);
}

HttpClient client_with_timeout(std::chrono::milliseconds total)
{
    HttpClient client { net::Engine::shared(), {} };
    client.options.total_timeout = total;
    client.options.ca_file = provider().ca_file;
    return client;
}

// The limit of 30 seconds is the client's total timeout. No path here gives an error, yet callers
// unwrap the result like others.
AuthResult<HttpClient> http_client() { return client_with_timeout(std::chrono::seconds(30)); }

Task<std::expected<Response, SendFailure>> send(HttpClient const& client, net::Request const& request)
{
    auto transfer = client.engine->start(request, client.options);
    auto head = co_await net::async_head(transfer, use_awaitable);
    if (!head)
        co_return std::unexpected(SendFailure { SendFailure::Kind::Request, net::describe(head.error()) });
    // The transfer moves into the response because the body is still to come through it; the
    // response must outlive read_body, which takes it by reference.
    Response response { head->status, std::move(head->headers), std::move(transfer) };
    co_return response;
}

Task<std::expected<std::string, SendFailure>> read_body(Response& response, std::size_t limit)
{
    auto reading = net::read_body(response.transfer, limit);
    auto body = co_await std::move(reading);
    if (!body) {
        SendFailure failure { SendFailure::Kind::Body, net::describe(body.error()) };
        co_return std::unexpected(std::move(failure));
    }
    co_return std::move(*body);
}

namespace {

    bool unreserved(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
    }

    bool printable(std::string_view value)
    {
        // Rejects control characters, CR and LF among them, and non-ASCII bytes: these are
        // negative where char is signed and above 0x7E where it is not, so the test fails either
        // way.
        return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
    }

}

// Encodes bytes, not characters: "a b&c" becomes "a+b%26c", and a two-byte UTF-8 letter becomes
// two escapes.
std::string form_encode(std::vector<std::pair<std::string, std::string>> const& fields)
{
    std::string out;
    auto encode = [&](std::string_view text) {
        // The unsigned type matters for the hex format: a negative char would print a minus sign
        // instead of two digits.
        for (unsigned char c : text) {
            if (unreserved(c) || c == '*')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += fmt::format("%{:02X}", c);
        }
    };
    for (auto const& [name, value] : fields) {
        // Even a pair with empty name and value leaves "=" in the output, so an empty string
        // reliably means the first pair.
        if (!out.empty())
            out += '&';
        encode(name);
        out += '=';
        encode(value);
    }
    return out;
}

// Keeps order and duplicates. "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty pieces
// are skipped, a name without "=" has an empty value, and only the first "=" splits.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query)
{
    // A form's '+' is a blank; an escaped "%2B" stays a plus.
    auto decode = [](std::string_view text) {
        std::string blanked(text);
        std::ranges::replace(blanked, '+', ' ');
        return net::percent_decode(blanked);
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        auto end = query.find('&');
        auto piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        pairs.emplace_back(decode(name), decode(value));
    }
    return pairs;
}

void CookieJar::parse_from_headers(net::Headers const& headers)
{
    for (auto const& [name, value] : headers) {
        // The comparison is exact, so header names are expected in lowercase.
        if (name != "set-cookie" || !printable(value))
            continue;
        std::string_view pair = value;
        // Only the pair before the first ";" is kept: "sid=abc; Path=/" stores sid as abc.
        // Attributes such as Path or Max-Age have no effect on the jar.
        pair = pair.substr(0, pair.find(';'));
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto key = boost::algorithm::trim_copy(std::string(pair.substr(0, equals)));
        auto content = boost::algorithm::trim_copy(std::string(pair.substr(equals + 1)));
        // An empty value, bare or as a pair of quotes, is how a cookie is removed; otherwise a
        // later cookie replaces an earlier one of the same name.
        if (content.empty() || content == "\"\"")
            m_cookies.erase(key);
        else
            m_cookies.insert_or_assign(std::move(key), std::move(content));
    }
}

std::string CookieJar::header() const
{
    std::string out;
    for (auto const& [name, value] : m_cookies) {
        if (!out.empty())
            out += "; ";
        out += name + "=" + value;
    }
    return out;
}

std::optional<std::string> CookieJar::csrf_token() const
{
    // The order is a preference: the provider's own cookie name wins if both are present.
    for (char const* name : { "authentik_csrf", "csrftoken" })
        if (auto found = m_cookies.find(name); found != m_cookies.end())
            return found->second;
    return std::nullopt;
}

std::string CookieJar::names() const
{
    std::string out;
    for (auto const& entry : m_cookies) {
        if (!out.empty())
            out += ", ";
        out += entry.first;
    }
    return out;
}

// Compares parsed origins, with the default port filled in, so an https URL with and without
// ":443" is the same. If either URL does not parse the answer is false, and exchange then
// withholds the cookies.
bool on_provider(std::string_view url)
{
    auto target = net::parse_url(url);
    auto base = net::parse_url(provider().base);
    return target && base && target->scheme == base->scheme && target->host == base->host
        && target->port_or_default() == base->port_or_default();
}

// The first location header decides, even if it is unprintable and gives nullopt. A path such as
// "/x" is put after the provider's base; other values pass unchanged.
std::optional<std::string> resolve_location(net::Headers const& headers)
{
    for (auto const& [name, value] : headers) {
        if (name != "location")
            continue;
        if (!printable(value))
            return std::nullopt;
        if (value.starts_with('/'))
            return provider().base + value;
        return value;
    }
    return std::nullopt;
}

std::string redact_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string truncate_utf8(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return std::string(text);
    // The limit counts bytes. For bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte,
    // so end steps back to 1 and only the "a" remains. The index is in range because the text is
    // longer than max.
    std::size_t end = max;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

bool has_auth_code(std::string_view url) { return url.find("code=") != std::string_view::npos; }

// Tries the parsed URL first and returns the decoded value. If parsing fails or finds no such
// name, it scans the raw query and returns the value as written: "code=a%2Fb" gives "a/b" the
// first way and "a%2Fb" the second. The name must equal "code" exactly.
AuthResult<std::string> extract_code(std::string_view url)
{
    if (auto parsed = net::parse_url(url); parsed && parsed->query) {
        for (auto const& [name, value] : form_decode(*parsed->query))
            if (name == "code")
                return value;
    }
    if (auto question = url.find('?'); question != std::string_view::npos) {
        auto rest = url.substr(question + 1);
        while (true) {
            auto end = rest.find('&');
            auto piece = rest.substr(0, end);
            if (auto equals = piece.find('=');
                equals != std::string_view::npos && piece.substr(0, equals) == "code")
                return std::string(piece.substr(equals + 1));
            if (end == std::string_view::npos)
                break;
            rest = rest.substr(end + 1);
        }
    }
    return std::unexpected(AuthError::login_failed("No code in URL"));
}

namespace {

    // Sends a request to the provider with the jar and turns the answer into a reply.
    Task<AuthResult<HttpReply>> exchange(
        HttpClient const& client, net::Request const& prepared, CookieJar& jar, char const* verb)
    {
        // A copy, because the cookie headers are added to it. The url reference below points into
        // the prepared request, which http_get and http_post keep alive while they await this
        // coroutine.
        auto request = prepared;
        std::string const& url = prepared.url;
        // Decided once for both directions: a foreign host gets neither the jar's cookies nor the
        // CSRF token, and its own cookies are not stored.
        bool own = on_provider(url);
        request.headers.emplace_back("Cookie", own ? jar.header() : std::string());
        if (own) {
            if (auto csrf = jar.csrf_token(); csrf && request.method == "POST")
                request.headers.emplace_back("X-authentik-CSRF", *csrf);
        }
        auto sent = co_await send(client, request);
        if (!sent)
            co_return std::unexpected(session::classify_send_failure(sent.error()));
        auto& response = *sent;
        // Runs before the status is examined, so cookies set by redirects and error answers are
        // kept too; sign-in flows often set the session on a redirect.
        if (own)
            jar.parse_from_headers(response.headers);
        HttpReply reply { response.status, std::nullopt, std::nullopt };
        if (response.status >= 300 && response.status <= 399) {
            reply.location = resolve_location(response.headers);
            co_return reply;
        }
        if (response.status >= 200 && response.status <= 299) {
            auto body = co_await read_body(response, kBodyLimit);
            if (body) {
                // With exceptions switched off, bad input gives a discarded value. The reply then
                // has no JSON, just as when the read fails, and the flow functions report it as an
                // empty response.
                auto json = framework::Json::parse(*body, nullptr, false);
                if (!json.is_discarded())
                    reply.json = std::move(json);
            }
            co_return reply;
        }
        auto body = co_await read_body(response, kErrorBodyLimit);
        // A failed read of the error body must not hide the status, so the message then simply has
        // no text.
        auto text = truncate_utf8(body ? *body : std::string(), 200);
        co_return std::unexpected(
            AuthError::login_failed(fmt::format("{} {} failed ({}): {}", verb, url, response.status, text)));
    }

}

Task<AuthResult<HttpReply>> http_get(HttpClient const& client, std::string const& url, CookieJar& jar)
{
    net::Request request;
    request.url = url;
    request.headers.emplace_back("Accept", "application/json");
    co_return co_await exchange(client, request, jar, "GET");
}

Task<AuthResult<HttpReply>> http_post(
    HttpClient const& client, std::string const& url, framework::Json const& body, CookieJar& jar)
{
    net::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Content-Type", "application/json");
    // The replace handler puts U+FFFD in place of invalid UTF-8, such as in a typed password; the
    // default handler would throw.
    auto text = body.dump(-1, ' ', false, framework::Json::error_handler_t::replace);
    request.body = std::make_shared<std::string const>(std::move(text));
    co_return co_await exchange(client, request, jar, "POST");
}

}
