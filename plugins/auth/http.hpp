// The HTTP session with the identity provider: a client that never follows
// redirects, a cookie jar that carries the provider's session cookies and
// its CSRF token, GET and POST that classify answers as redirect, JSON or
// failure, and the small text helpers of the sign-in flows.
//
// The jar is kept to the provider: its cookies go only to requests for the
// provider's own origin (scheme, host and port) and only answers from that
// origin change it, so a redirect to another host never carries them along.
//
// Threads: coroutines on the shared runtime; a jar is used by one request at a time.
#pragma once

#include "plugins/auth/types.hpp"

#include <boost/asio/awaitable.hpp>

#include "framework/net/http.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora::auth {

// Coroutines of the plugin take their arguments by reference only: GCC 12
// mishandles non-trivial by-value parameters of coroutines (frames freed
// from the wrong place). Every caller awaits at once, so the referenced
// objects outlive the call.
template <typename T> using Task = boost::asio::awaitable<T>;

// How a request failed before or while its answer arrived.
struct SendFailure {
    enum class Kind { Builder, Request, Redirect, Status, Body, Decode, Upgrade };
    Kind kind;
    std::string text;
};

namespace session {
    // Status and decoding failures are `Network`; every other kind is `Offline`.
    AuthError classify_send_failure(SendFailure const& failure);
}

struct HttpClient {
    std::shared_ptr<framework::net::Engine> engine;
    framework::net::Options options;
};

// A client of the shared engine with this overall time-out, trusting the provider's CA setting.
HttpClient client_with_timeout(std::chrono::milliseconds total);

// One answer whose body has not been read yet.
struct Response {
    int status { 0 };
    framework::net::Headers headers; // names in lower case
    framework::net::Transfer transfer;
};

// Sends one request; never follows a redirect.
Task<std::expected<Response, SendFailure>> send(
    HttpClient const& client, framework::net::Request const& request);
// Reads the body, at most `limit` bytes (the rest is left unread).
Task<std::expected<std::string, SendFailure>> read_body(Response& response, std::size_t limit);

// Bodies of JSON answers are read up to this size; error bodies are quoted only in part.
inline constexpr std::size_t kBodyLimit = 1 << 20;
inline constexpr std::size_t kErrorBodyLimit = 4096;

// Form encoding (application/x-www-form-urlencoded) of name/value pairs.
std::string form_encode(std::vector<std::pair<std::string, std::string>> const& fields);
// Query pairs with percent escapes decoded and '+' as a blank.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

class CookieJar {
public:
    void parse_from_headers(framework::net::Headers const& headers);
    std::string header() const;
    std::optional<std::string> csrf_token() const;
    // The cookie names, never their values, joined with ", ".
    std::string names() const;
    bool empty() const { return m_cookies.empty(); }

private:
    std::map<std::string, std::string> m_cookies;
};

struct HttpReply {
    int status { 0 };
    std::optional<std::string> location;
    std::optional<framework::Json> json;
};

// The flow client: no redirects, 30 s per request.
AuthResult<HttpClient> http_client();

Task<AuthResult<HttpReply>> http_get(HttpClient const& client, std::string const& url, CookieJar& jar);
Task<AuthResult<HttpReply>> http_post(
    HttpClient const& client, std::string const& url, framework::Json const& body, CookieJar& jar);

std::optional<std::string> resolve_location(framework::net::Headers const& headers);
std::string redact_query(std::string_view url);
std::string truncate_utf8(std::string_view text, std::size_t max);
bool has_auth_code(std::string_view url);
AuthResult<std::string> extract_code(std::string_view url);

// Whether the URL lies on the provider's origin.
bool on_provider(std::string_view url);

}
