/*
 * Reads the provider's login challenge into sign-in choices, builds the address that the browser
 * opens, and turns the returning deep link into a code and its verifier. On the way out,
 * parse_sources finds a slug for each choice and browser_url_for puts it into a path. On the way
 * back, redeem_callback runs parse_callback and then take_pending. The pending entry is passed in
 * by reference and nothing here locks it, so the caller must hold its lock during the call.
 */
#include "plugins/auth/social.hpp"
#include "framework/core/result.hpp"

#include "plugins/auth/http.hpp"

#include "framework/net/url.hpp"

#include <fmt/format.h>

namespace kelvora::auth::social {

using framework::Json;

nlohmann::ordered_json to_json(LoginSource const& source)
{
    nlohmann::ordered_json json;
    json["slug"] = source.slug;
    json["name"] = source.name;
    json["icon_url"] = or_null(source.icon_url);
    return json;
}

std::shared_ptr<SocialSlot> new_shared_social_state() { return std::make_shared<SocialSlot>(); }

// Takes the path piece after the first "login" or "callback". For
// "/source/oauth/login/github/?next=x" the pieces are "", "source", "oauth", "login", "github" and
// "", and the result is "github".
std::optional<std::string> slug_from_redirect_uri(std::string_view text)
{
    std::string path;
    if (auto parsed = framework::net::parse_url(text)) {
        path = parsed->path;
    } else {
        if (text.empty() || text.front() != '/')
            return std::nullopt;
        // When there is no '?' or '#', the search gives npos and substr keeps the whole text.
        path = std::string(text.substr(0, text.find_first_of("#?")));
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = path;
    while (true) {
        auto slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == "login" || pieces[i] == "callback") {
            // A marker in last place has no piece after it, so the search ends without a slug.
            if (i + 1 == pieces.size())
                return std::nullopt;
            return std::string(pieces[i + 1]);
        }
    }
    return std::nullopt;
}

std::optional<LoginSource> parse_source(Json const& source)
{
    if (!source.is_object() || !source.contains("name") || !source["name"].is_string())
        return std::nullopt;
    // A missing challenge becomes a null value, which is not an object, so the loop below skips
    // its keys and the source is dropped.
    Json const challenge = source.contains("challenge") ? source["challenge"] : Json();
    std::optional<std::string> slug;
    // The order is a priority. A key whose text gives no slug does not end the search; the next
    // key is tried.
    for (char const* key : { "redirect_uri", "challenge", "to" }) {
        if (!challenge.is_object() || !challenge.contains(key) || !challenge[key].is_string())
            continue;
        slug = slug_from_redirect_uri(challenge[key].get<std::string>());
        if (slug)
            break;
    }
    if (!slug)
        return std::nullopt;
    std::optional<std::string> icon;
    if (source.contains("icon_url") && source["icon_url"].is_string())
        icon = source["icon_url"].get<std::string>();
    return LoginSource { std::move(*slug), source["name"].get<std::string>(), std::move(icon) };
}

// A source that does not parse is left out without an error, and a challenge without a sources
// array gives an empty list.
std::vector<LoginSource> parse_sources(Json const& challenge)
{
    std::vector<LoginSource> sources;
    if (!challenge.is_object() || !challenge.contains("sources") || !challenge["sources"].is_array())
        return sources;
    for (auto const& element : challenge["sources"])
        if (auto source = parse_source(element))
            sources.push_back(std::move(*source));
    return sources;
}

std::string provider_flow_slug(std::string_view slug) { return fmt::format("hub-provider-{}", slug); }

// Redirects count as an existing flow: 200 and 302 say yes, 404 says no.
bool flow_probe_says_exists(int status) { return status >= 200 && status <= 399; }

std::string provider_flow_url(std::string_view slug, std::string_view next)
{
    // The path and query of the authorize URL, encoded whole.
    std::string_view relative = next;
    if (auto scheme = next.find("://"); scheme != std::string_view::npos) {
        if (auto slash = next.find('/', scheme + 3); slash != std::string_view::npos)
            relative = next.substr(slash);
    }
    return fmt::format("{}/if/flow/{}/?next={}", provider().base,
        framework::net::percent_encode_component(provider_flow_slug(slug)),
        framework::net::percent_encode_component(relative));
}

// The fallback address carries `next` with its origin, while the flow address carries the path and
// query alone.
std::string browser_url_for(std::string_view slug, std::string_view next, bool flow_exists)
{
    if (flow_exists)
        return provider_flow_url(slug, next);
    return fmt::format("{}/source/oauth/login/{}/?next={}", provider().base,
        framework::net::percent_encode_component(slug), framework::net::percent_encode_component(next));
}

// Hands out the verifier once. A missing, expired or mismatched entry gives the same timeout
// error, but an entry still in time survives a wrong state, so the matching callback can still
// redeem it.
AuthResult<std::string> take_pending(std::optional<PendingSocialLogin>& entry, std::string_view state,
    std::chrono::steady_clock::time_point now)
{
    if (!entry)
        return std::unexpected(AuthError::flow_timeout());
    // An age equal to the ttl is still accepted: with 300 s, an entry is good at 300 s and gone
    // after that.
    if (now - entry->created > entry->ttl) {
        entry.reset();
        return std::unexpected(AuthError::flow_timeout());
    }
    if (state != entry->state)
        return std::unexpected(AuthError::flow_timeout());
    // Copied first, because the reset destroys the string inside the entry.
    auto verifier = entry->verifier;
    entry.reset();
    return verifier;
}

AuthResult<Callback> parse_callback(std::string_view url)
{
    auto parsed = framework::net::parse_url(url);
    if (!parsed)
        return std::unexpected(
            AuthError::login_failed(fmt::format("Malformed callback: {}", parsed.error())));
    if (parsed->scheme != "kelvorahub")
        return std::unexpected(
            AuthError::login_failed(fmt::format("Unexpected callback scheme: {}", parsed->scheme)));
    std::optional<std::string> code, state, error;
    // A repeated name keeps its last value, and unknown names are ignored.
    for (auto& [name, value] : form_decode(parsed->query.value_or(""))) {
        if (name == "code")
            code = std::move(value);
        else if (name == "state")
            state = std::move(value);
        else if (name == "error")
            error = std::move(value);
    }
    // Tested before the code, so a callback that carries both counts as a failure.
    if (error) {
        if (*error == "access_denied" || *error == "user_cancelled_login")
            return std::unexpected(AuthError::cancelled());
        return std::unexpected(AuthError::login_failed(fmt::format("Provider error: {}", *error)));
    }
    if (!code)
        return std::unexpected(AuthError::login_failed("Callback without code"));
    if (!state)
        return std::unexpected(AuthError::flow_timeout());
    return Callback { std::move(*code), std::move(*state) };
}

AuthResult<Redeemed> redeem_callback(
    std::string_view url, std::optional<PendingSocialLogin>& entry, std::chrono::steady_clock::time_point now)
{
    // Parsing comes first: a malformed callback, or one with a provider error, returns here and
    // leaves the pending entry untouched.
    auto callback = TRY(parse_callback(url));
    auto verifier = TRY(take_pending(entry, callback.state, now));
    return Redeemed { std::move(callback.code), std::move(verifier) };
}

}
