// The OpenID Connect client of the identity provider: authorize requests
// with PKCE (S256), the code and refresh grants at the token endpoint, and
// the user-info endpoint. Threads: coroutines on the shared runtime.
#pragma once

#include "plugins/auth/http.hpp"
#include "plugins/auth/keychain.hpp"

#include <string>

namespace kelvora::auth {

inline constexpr char kRedirectUri[] = "kelvorahub://callback";
inline constexpr char kScope[] = "openid email profile offline_access";

struct AuthorizeRequest {
    std::string url;
    std::string verifier;
    std::string state;
};

// n random bytes in URL-safe Base64 without padding.
std::string random_base64url(std::size_t n);
std::string base64url(std::string_view bytes);
// The S256 challenge of a verifier.
std::string code_challenge(std::string_view verifier);
AuthorizeRequest build_authorize_request();

std::string authorize_endpoint();
std::string token_endpoint();
std::string userinfo_endpoint();

// Reads the user-info endpoint with the token and caches the user.
Task<AuthResult<UserInfo>> fetch_user_info(
    HttpClient const& client, std::string const& access_token, keychain::Keychain const& keys);
// Redeems a code: stores the tokens, clears the logged-out marker, fetches the user.
Task<AuthResult<AuthStatus>> exchange_tokens(
    std::string const& code, std::string const& verifier, keychain::Keychain const& keys);
// The refresh grant: stores the new tokens (as one pair when rotated) and clears the marker.
Task<AuthResult<TokenPair>> refresh_token(std::string const& refresh, keychain::Keychain const& keys);

}
