/*
 * Builds the browser sign-in request and trades codes and refresh tokens for new tokens. The
 * verifier made by build_authorize_request has to reach exchange_tokens together with the code,
 * because the provider compares it with the challenge in the URL. Both grants go through
 * token_call, filter the answer with token_of and save to the keychain before they return success.
 * Failures travel as AuthError values: transport problems are classified by the session helper,
 * refusals by the grant's own error maker.
 */
#include "plugins/auth/oidc.hpp"

#include "framework/net/fields.hpp"
#include "framework/net/http.hpp"
#include "framework/net/url.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

namespace kelvora::auth {

namespace net = framework::net;

// Takes in 8 bits per byte and gives out 6 per character, with no padding. The single byte 0xFF
// gives 63, then its last two bits filled up to 48, which is "_w".
std::string base64url(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Bits already written fall off the top of the unsigned buffer; only the lowest ones,
        // counted by bits, are still to come.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 0x3F];
        }
    }
    // Two or four bits can remain; they are moved to the top of a last character and filled with
    // zeros. So 32 bytes give 42 full characters and one more, 43 in all.
    if (bits > 0)
        out += alphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

std::string random_base64url(std::size_t n)
{
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        std::abort(); // no secure random source: nothing safe can be made
    return base64url(bytes);
}

std::string code_challenge(std::string_view verifier)
{
    unsigned char digest[32];
    unsigned int length = 0;
    // Hashes the verifier's text as it is sent later, not the random bytes behind it. The 32-byte
    // digest becomes 43 characters.
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url(std::string_view(reinterpret_cast<char const*>(digest), length));
}

std::string authorize_endpoint() { return provider().base + "/application/o/authorize/"; }
std::string token_endpoint() { return provider().base + "/application/o/token/"; }
std::string userinfo_endpoint() { return provider().base + "/application/o/userinfo/"; }

AuthorizeRequest build_authorize_request()
{
    AuthorizeRequest request;
    // 32 bytes encode to 43 characters, the shortest verifier PKCE allows, so a smaller count
    // would be invalid.
    request.verifier = random_base64url(32);
    request.state = random_base64url(16);
    // State and challenge go in unescaped because the URL-safe alphabet needs no escapes. The
    // redirect address and the scope contain colons, slashes or blanks and are percent-encoded.
    request.url = fmt::format("{}?response_type=code&client_id={}&redirect_uri={}&scope={}&state={}&code_"
                              "challenge={}&code_challenge_method=S256",
        authorize_endpoint(), provider().client_id, framework::net::percent_encode_component(kRedirectUri),
        framework::net::percent_encode_component(kScope), request.state, code_challenge(request.verifier));
    return request;
}

namespace {

    // Used for both grants and for the user-info request that follows a code exchange.
    constexpr auto kTokenTimeout = std::chrono::seconds(10);

    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::expected<framework::Json, std::string> parse_json(std::string const& body)
    {
        // Turns the parser's exception into its message, so the coroutines below handle bad JSON
        // as an ordinary error value.
        try {
            return framework::Json::parse(body);
        } catch (framework::Json::exception const& error) {
            return std::unexpected(error.what());
        }
    }

    // A form POST to the token endpoint answering its JSON object; an error
    // status quotes at most 200 bytes of the body behind `refused_prefix`, and
    // `failure` makes the error of the grant (login or refresh).
    Task<AuthResult<framework::Json>> token_call(
        Fields const& fields, std::string const& refused_prefix, AuthError (*failure)(std::string))
    {
        auto client = client_with_timeout(kTokenTimeout);
        net::Request request;
        request.method = "POST";
        request.url = token_endpoint();
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = std::make_shared<std::string const>(form_encode(fields));
        auto sent = co_await send(client, request);
        if (!sent)
            co_return std::unexpected(session::classify_send_failure(sent.error()));
        auto& response = *sent;
        // Redirects are not followed, so a 302 lands here as a refusal too.
        bool refused = response.status < 200 || response.status > 299;
        auto body = co_await read_body(response, refused ? kErrorBodyLimit : kBodyLimit);
        // Tested before the body's own failure: a refusal is reported as one even when its body
        // could not be read, and the quote is then empty.
        if (refused)
            co_return std::unexpected(
                failure(refused_prefix + truncate_utf8(body ? *body : std::string(), 200)));
        if (!body)
            co_return std::unexpected(session::classify_send_failure(body.error()));
        auto json = parse_json(*body);
        if (!json)
            co_return std::unexpected(failure(json.error()));
        co_return std::move(*json);
    }

    std::optional<std::string> text_of(framework::Json const& json, char const* key)
    {
        // The order matters: operator[] on a const object requires the key to exist, so contains
        // has to be asked first.
        if (json.is_object() && json.contains(key) && json[key].is_string())
            return json[key].get<std::string>();
        return std::nullopt;
    }

    // A token of the provider's answer, taken only when it can travel in a
    // header: one with a line break would add headers of its own wherever it is
    // sent, so it counts as no token and is never stored.
    std::optional<std::string> token_of(framework::Json const& json, char const* key)
    {
        auto token = text_of(json, key);
        if (token && !net::is_field_value(*token))
            return std::nullopt;
        return token;
    }

}

// The answer becomes a UserInfo that is also written to the cache. A failed cache write is
// ignored, since the caller still gets the user.
Task<AuthResult<UserInfo>> fetch_user_info(
    HttpClient const& client, std::string const& access_token, keychain::Keychain const& keys)
{
    net::Request request;
    request.url = userinfo_endpoint();
    request.headers.emplace_back("Authorization", "Bearer " + access_token);
    auto sent = co_await send(client, request);
    if (!sent)
        co_return std::unexpected(session::classify_send_failure(sent.error()));
    auto& response = *sent;
    if (response.status < 200 || response.status > 299)
        co_return std::unexpected(AuthError::network(
            fmt::format("Userinfo: {} {}", response.status, net::reason_phrase(response.status))));
    auto body = co_await read_body(response, kBodyLimit);
    if (!body)
        co_return std::unexpected(session::classify_send_failure(body.error()));
    auto json = parse_json(*body);
    if (!json)
        co_return std::unexpected(AuthError::network(json.error()));
    // A missing or non-text email or name becomes an empty string, while the preferred user name
    // stays absent.
    UserInfo user { text_of(*json, "email").value_or(""), text_of(*json, "name").value_or(""),
        text_of(*json, "preferred_username") };
    (void)keys.save_cached_user(user);
    co_return user;
}

Task<AuthResult<AuthStatus>> exchange_tokens(
    std::string const& code, std::string const& verifier, keychain::Keychain const& keys)
{
    // The values are raw because form_encode escapes them. The redirect address has to equal the
    // one in the authorize request, or the provider refuses the code.
    Fields const fields { { "grant_type", "authorization_code" }, { "client_id", provider().client_id },
        { "code", code }, { "redirect_uri", kRedirectUri }, { "code_verifier", verifier } };
    auto json = co_await token_call(fields, "Token exchange failed: ", AuthError::login_failed);
    if (!json)
        co_return std::unexpected(json.error());
    auto access = token_of(*json, "access_token");
    if (!access)
        co_return std::unexpected(AuthError::login_failed("No access_token"));
    // Saved before the user is fetched, so a failing user-info request returns an error but leaves
    // the tokens stored. A missing or unusable refresh token arrives as nullopt, and the stored
    // one is then kept.
    if (auto saved = keys.save_tokens(*access, token_of(*json, "refresh_token")); !saved)
        co_return std::unexpected(AuthError::keychain(saved.error()));
    (void)keys.set_logged_out(false);

    auto client = client_with_timeout(kTokenTimeout);
    auto user = co_await fetch_user_info(client, *access, keys);
    if (!user)
        co_return std::unexpected(user.error());
    // The access token is moved only now, because fetch_user_info took it by reference.
    co_return AuthStatus::authenticated(std::move(*access), std::move(*user));
}

Task<AuthResult<TokenPair>> refresh_token(std::string const& refresh, keychain::Keychain const& keys)
{
    Fields const fields { { "grant_type", "refresh_token" }, { "client_id", provider().client_id },
        { "refresh_token", refresh } };
    // The same call as for a code, but failures carry the refresh error, so callers can tell the
    // two grants apart.
    auto json = co_await token_call(fields, "Refresh: ", AuthError::token_refresh);
    if (!json)
        co_return std::unexpected(json.error());
    TokenPair pair;
    auto access = token_of(*json, "access_token");
    if (!access)
        co_return std::unexpected(AuthError::token_refresh("No token"));
    pair.access_token = std::move(*access);
    // Stays empty when the provider sends no new refresh token; save_tokens then replaces just the
    // access token.
    pair.refresh_token = token_of(*json, "refresh_token");
    if (auto saved = keys.save_tokens(pair.access_token, pair.refresh_token); !saved)
        co_return std::unexpected(AuthError::keychain(saved.error()));
    (void)keys.set_logged_out(false);
    // Optional: a missing, negative, fractional or text value is skipped without failing the
    // grant. Calling contains is fine here because token_of has already found a key, so the answer
    // is an object.
    if (json->contains("expires_in") && (*json)["expires_in"].is_number_unsigned())
        pair.expires_in = (*json)["expires_in"].get<std::uint64_t>();
    co_return pair;
}

}
