// The session commands of the sign-in plugin (status, restore, refresh,
// token, user, logout), the refresh under the gate, the paired-token
// commands and the completion of a browser sign-in from its deep link.
// Threads: coroutines on the shared runtime.
#pragma once

#include "plugins/auth/http.hpp"
#include "plugins/auth/keychain.hpp"
#include "plugins/auth/rotation.hpp"
#include "plugins/auth/social.hpp"

#include "framework/core/app_handle.hpp"

#include <string>
#include <utility>

namespace kelvora::auth::commands {

// What the commands work on; the plugin holds the process's, tests their own.
struct Services {
    keychain::Keychain keys;
    rotation::RefreshGate& gate;
};

// The token files as the gate's slot.
class StoredTokens final : public rotation::TokenSlot {
public:
    explicit StoredTokens(keychain::Keychain const& keys)
        : m_keys(keys)
    {
    }
    AuthResult<std::optional<std::string>> access_token() const override { return m_keys.get_access_token(); }
    AuthResult<std::optional<std::string>> refresh_token() const override
    {
        return m_keys.get_refresh_token();
    }

private:
    keychain::Keychain const& m_keys;
};

Task<AuthResult<TokenPair>> do_refresh(Services const& services);
Task<AuthResult<std::pair<std::string, UserInfo>>> try_refresh(Services const& services);
Task<AuthResult<AuthStatus>> status(Services const& services);
Task<AuthResult<AuthStatus>> restore_session(Services const& services);
Task<AuthResult<AuthStatus>> refresh(Services const& services);
Task<AuthResult<std::string>> get_token(Services const& services);
Task<AuthResult<UserInfo>> get_user_info(Services const& services);
void logout(Services const& services);

// Redeems a callback URL against the pending browser sign-in and reports
// through `auth-status-changed` or `social-login-failed`.
Task<void> complete_social_login(framework::AppHandle const& app, std::string const& url,
    social::SocialSlot& pending, Services const& services);

}
