// The provider's flow executor API: finding the executor of an authorize
// request, reading and answering stage challenges, the code chase, the
// parked flow of a sign-in waiting for its MFA code, and the headless
// sign-in itself. Threads: coroutines on the shared runtime.
#pragma once

#include "framework/core/async_mutex.hpp"
#include "plugins/auth/http.hpp"
#include "plugins/auth/keychain.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kelvora::auth::flow_executor {

struct ResolvedFlow {
    enum class Kind { Executor, Code };
    Kind kind;
    std::string value;
};

// A flow waiting for the user (an MFA code, the next registration form).
struct FlowState {
    std::string executor_url;
    std::string authorize_url;
    std::string verifier;
    std::chrono::steady_clock::time_point created;
    CookieJar cookies;

    bool is_expired(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
};

// One slot for a parked flow, locked only to take or put a record.
struct FlowSlot {
    framework::AsyncMutex mutex;
    std::optional<FlowState> flow;

    boost::asio::awaitable<std::optional<FlowState>> take();
    boost::asio::awaitable<void> put(FlowState&& state);
};
std::shared_ptr<FlowSlot> new_shared_flow_state();

AuthResult<std::string> executor_url_for(std::string_view url);
Task<AuthResult<ResolvedFlow>> resolve_executor_url(
    HttpClient const& client, std::string const& start, CookieJar& jar);
Task<AuthResult<framework::Json>> get_flow_challenge(
    HttpClient const& client, std::string const& url, CookieJar& jar);
Task<AuthResult<framework::Json>> submit_flow_challenge(
    HttpClient const& client, std::string const& url, framework::Json const& answer, CookieJar& jar);
bool is_redirect(framework::Json const& challenge);
std::string component(framework::Json const& challenge);
std::string fmt_errors(framework::Json const& errors);
Task<AuthResult<std::string>> follow_authorize_for_code(
    HttpClient const& client, std::string const& start, CookieJar& jar);

// The challenge made of an HTTP redirect.
framework::Json synthetic_redirect(std::optional<std::string> const& location);
// The text member of a challenge, if it is one.
std::optional<std::string> text_member(framework::Json const& challenge, char const* key);

// The headless sign-in and the MFA step.
Task<AuthResult<AuthStatus>> start_login(
    std::string const& username, std::string const& password, FlowSlot& slot, keychain::Keychain const& keys);
Task<AuthResult<AuthStatus>> submit_mfa(
    std::string const& code, FlowSlot& slot, keychain::Keychain const& keys);

// Whether the provider has a flow of this slug (a 2xx or 3xx answer); never fails.
Task<bool> flow_exists(std::string const& flow_slug);

}
