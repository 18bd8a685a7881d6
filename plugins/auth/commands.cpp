/*
 * Decides whether a stored session still holds, renews it and ends it. The stored access token is
 * tried against the provider's user info first; a refused token leads to a refresh, which goes
 * through the shared gate in do_refresh. An unreachable server is kept apart from a refusal, so
 * losing the network does not sign the user out. The logged-out mark written by logout is read by
 * restore_session and cleared by a successful refresh. Browser sign-ins end here too, with the
 * callback redeemed and its code exchanged for tokens.
 */
#include "plugins/auth/commands.hpp"

#include "plugins/auth/oidc.hpp"
#include "plugins/auth/session.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace kelvora::auth::commands {

namespace {

    constexpr auto kCheckTimeout = std::chrono::seconds(10);

    void say(std::string const& line) { std::fprintf(stderr, "[auth] %s\n", line.c_str()); }

    // Proves a token by fetching its user. It uses a client of its own with the short limit above,
    // so a silent server delays a status check by a bounded time.
    Task<AuthResult<UserInfo>> check_token(std::string const& token, Services const& services)
    {
        auto client = client_with_timeout(kCheckTimeout);
        co_return co_await fetch_user_info(client, token, services.keys);
    }

    // The returned function keeps a pointer to the keychain inside services, so it must not
    // outlive them. do_refresh meets this by awaiting the gate before it returns.
    rotation::Grant refresh_grant(Services const& services)
    {
        auto const* keys = &services.keys;
        return [keys](std::string const& token) { return refresh_token(token, *keys); };
    }

}

Task<AuthResult<TokenPair>> do_refresh(Services const& services)
{
    StoredTokens slot(services.keys);
    auto grant = refresh_grant(services);
    co_return co_await services.gate.rotate(slot, grant);
}

// A refresh counts only once the new token has also fetched its user; an error from either step is
// returned with its kind intact, which status relies on.
Task<AuthResult<std::pair<std::string, UserInfo>>> try_refresh(Services const& services)
{
    auto pair = co_await do_refresh(services);
    if (!pair)
        co_return std::unexpected(pair.error());
    auto user = co_await check_token(pair->access_token, services);
    if (!user)
        co_return std::unexpected(user.error());
    co_return std::make_pair(std::move(pair->access_token), std::move(*user));
}

// Works down from the cheapest answer: no stored token, a token that checks out, an unreachable
// server, then a refresh. These failures come back as a resolved status and not as an error.
Task<AuthResult<AuthStatus>> status(Services const& services)
{
    say("status() called — checking keychain...");
    auto token = services.keys.get_access_token();
    if (!token) {
        say("no access_token in keychain");
        co_return AuthStatus::unauthenticated();
    }
    say(fmt::format("access_token found in keychain (len={})", token->size()));
    auto user = co_await check_token(*token, services);
    if (user) {
        say(fmt::format("token valid, user: {}", user->email));
        session::Probe valid { session::Probe::Kind::Valid, std::move(*user) };
        co_return session::resolve(*token, valid, std::nullopt);
    }
    session::Probe unreachable { session::Probe::Kind::Unreachable, std::nullopt };
    // Offline says nothing about the token, so no refresh is tried and the session is resolved
    // with the cached user.
    if (user.error().kind == AuthError::Kind::Offline) {
        say(fmt::format("auth server unreachable ({}) — keeping the stored session", user.error().display()));
        co_return session::resolve(*token, unreachable, services.keys.get_cached_user());
    }
    say(fmt::format("token rejected ({}), trying refresh...", user.error().display()));
    auto refreshed = co_await try_refresh(services);
    if (refreshed) {
        say("refresh succeeded");
        co_return AuthStatus::authenticated(std::move(refreshed->first), std::move(refreshed->second));
    }
    // The network can also drop between the check and the refresh, so the same distinction is made
    // again before the session is given up.
    if (refreshed.error().kind == AuthError::Kind::Offline) {
        say(fmt::format(
            "refresh unreachable ({}) — keeping the stored session", refreshed.error().display()));
        co_return session::resolve(*token, unreachable, services.keys.get_cached_user());
    }
    say(fmt::format("refresh REJECTED: {}", refreshed.error().display()));
    // Reached only when the token was turned down and the refresh then failed for a reason other
    // than Offline.
    session::Probe rejected { session::Probe::Kind::Rejected, std::nullopt };
    co_return session::resolve(*token, rejected, std::nullopt);
}

Task<AuthResult<AuthStatus>> restore_session(Services const& services)
{
    say("restore_session called");
    // Checked before the stored token or the network, so an explicit logout lasts across restores.
    if (services.keys.is_logged_out()) {
        say("user explicitly logged out, skipping auto-restore");
        co_return AuthStatus::unauthenticated();
    }
    co_return co_await status(services);
}

// Unlike status, this reports a failed refresh as an error. The logged-out mark is cleared only
// after success, so a failed attempt leaves it as it was.
Task<AuthResult<AuthStatus>> refresh(Services const& services)
{
    auto refreshed = co_await try_refresh(services);
    if (!refreshed)
        co_return std::unexpected(refreshed.error());
    (void)services.keys.set_logged_out(false);
    co_return AuthStatus::authenticated(std::move(refreshed->first), std::move(refreshed->second));
}

Task<AuthResult<std::string>> get_token(Services const& services)
{
    auto token = services.keys.get_access_token();
    if (!token)
        co_return std::unexpected(AuthError::not_authenticated());
    auto user = co_await check_token(*token, services);
    if (user)
        co_return std::move(*token);
    // Any failed check leads here, Offline included. Only the token is wanted, so the new one is
    // returned without fetching its user again.
    auto pair = co_await do_refresh(services);
    if (!pair)
        co_return std::unexpected(pair.error());
    co_return std::move(pair->access_token);
}

Task<AuthResult<UserInfo>> get_user_info(Services const& services)
{
    auto token = services.keys.get_access_token();
    if (!token)
        co_return std::unexpected(AuthError::not_authenticated());
    co_return co_await check_token(*token, services);
}

void logout(Services const& services)
{
    // The mark set after clearing is what makes the next restore_session stop early.
    services.keys.clear_tokens();
    (void)services.keys.set_logged_out(true);
}

Task<void> complete_social_login(framework::AppHandle const& app, std::string const& url,
    social::SocialSlot& pending, Services const& services)
{
    AuthResult<social::Redeemed> redeemed = std::unexpected(AuthError::flow_timeout());
    {
        // The lock covers only the redeeming of the entry; it is released before the token
        // exchange, which waits on the network.
        auto guard = co_await pending.mutex.lock();
        redeemed = social::redeem_callback(url, pending.entry, std::chrono::steady_clock::now());
    }
    AuthResult<AuthStatus> signed_in = std::unexpected(AuthError::flow_timeout());
    if (redeemed)
        signed_in = co_await exchange_tokens(redeemed->code, redeemed->verifier, services.keys);
    else
        signed_in = std::unexpected(redeemed.error());
    if (signed_in) {
        say("social login completed");
        app.emit("auth-status-changed", framework::Json(to_json(*signed_in)));
        co_return;
    }
    // A refused callback and a failed exchange meet here, so listeners get one event with the
    // error text for both.
    auto text = signed_in.error().display();
    say(fmt::format("social login failed: {}", text));
    framework::Json payload = framework::Json::object();
    payload["error"] = text;
    app.emit("social-login-failed", payload);
}

}
