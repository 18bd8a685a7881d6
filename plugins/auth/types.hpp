// Shared types of the sign-in plugin: the one error type, the signed-in
// state, the user, a token pair, and where the identity provider lives.
#pragma once

#include "framework/core/json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvora::auth {

struct AuthError {
    enum class Kind {
        LoginFailed,
        MfaFailed,
        TokenRefresh,
        NotAuthenticated,
        Network,
        Offline,
        Keychain,
        FlowTimeout,
        Cancelled
    };
    Kind kind;
    std::string text; // empty for the three kinds without payload

    static AuthError login_failed(std::string text) { return { Kind::LoginFailed, std::move(text) }; }
    static AuthError mfa_failed(std::string text) { return { Kind::MfaFailed, std::move(text) }; }
    static AuthError token_refresh(std::string text) { return { Kind::TokenRefresh, std::move(text) }; }
    static AuthError not_authenticated() { return { Kind::NotAuthenticated, {} }; }
    static AuthError network(std::string text) { return { Kind::Network, std::move(text) }; }
    static AuthError offline(std::string text) { return { Kind::Offline, std::move(text) }; }
    static AuthError keychain(std::string text) { return { Kind::Keychain, std::move(text) }; }
    static AuthError flow_timeout() { return { Kind::FlowTimeout, {} }; }
    static AuthError cancelled() { return { Kind::Cancelled, {} }; }

    // The text the interface receives.
    std::string display() const;
};

template <typename T> using AuthResult = std::expected<T, AuthError>;

struct UserInfo {
    std::string email;
    std::string name;
    std::optional<std::string> preferred_username;

    bool operator==(UserInfo const&) const = default;
};

struct AuthStatus {
    struct Authenticated {
        std::string token;
        UserInfo user;
    };
    struct MfaRequired { };
    struct Unauthenticated { };
    std::variant<Authenticated, MfaRequired, Unauthenticated> value;

    static AuthStatus authenticated(std::string token, UserInfo user)
    {
        Authenticated signed_in { std::move(token), std::move(user) };
        return AuthStatus { std::move(signed_in) };
    }
    static AuthStatus mfa_required() { return AuthStatus { MfaRequired {} }; }
    static AuthStatus unauthenticated() { return AuthStatus { Unauthenticated {} }; }
};

struct TokenPair {
    std::optional<std::uint64_t> expires_in;
    std::string access_token;
    std::optional<std::string> refresh_token;
};

// The text, or JSON null when absent.
nlohmann::ordered_json or_null(std::optional<std::string> const& text);

// Members in the order the interface and the cached copy expect.
nlohmann::ordered_json to_json(UserInfo const& user);
nlohmann::ordered_json to_json(AuthStatus const& status);
// The cached copy: "email" and "name" strings required, "preferred_username"
// a string, null or missing; no key twice, nothing after the object.
std::optional<UserInfo> read_user_info(std::string_view text);

// The identity provider: its origin (no trailing slash), the public client
// id and an extra CA file to trust (empty: the system's store).
struct Provider {
    std::string base;
    std::string client_id;
    std::string ca_file;
};

// Set once at start-up (tests point it at a fake); read from any thread.
void use_provider(Provider provider);
Provider provider();

}
