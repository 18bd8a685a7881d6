// Sign-in through an external provider in the system browser: the list of
// providers, the browser address, the pending sign-in that waits for its
// `kelvorahub://callback` deep link, and the reading of that callback.
// Threads: coroutines on the shared runtime; the pending record is locked only to take or put it.
#pragma once

#include "framework/core/async_mutex.hpp"
#include "plugins/auth/types.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::auth::social {

struct LoginSource {
    std::string slug;
    std::string name;
    std::optional<std::string> icon_url;
};
nlohmann::ordered_json to_json(LoginSource const& source);

struct PendingSocialLogin {
    std::string state;
    std::string verifier;
    std::chrono::steady_clock::time_point created;
    std::chrono::seconds ttl;
};

inline constexpr auto kSocialTtl = std::chrono::seconds(300);
inline constexpr auto kEnrollmentTtl = std::chrono::seconds(2100);

struct SocialSlot {
    framework::AsyncMutex mutex;
    std::optional<PendingSocialLogin> entry;
};
std::shared_ptr<SocialSlot> new_shared_social_state();

std::vector<LoginSource> parse_sources(framework::Json const& challenge);
std::optional<LoginSource> parse_source(framework::Json const& source);
std::optional<std::string> slug_from_redirect_uri(std::string_view text);
std::string provider_flow_slug(std::string_view slug);
bool flow_probe_says_exists(int status);
// The slug is percent-encoded wherever it goes into a path.
std::string browser_url_for(std::string_view slug, std::string_view next, bool flow_exists);
std::string provider_flow_url(std::string_view slug, std::string_view next);

// The verifier of the pending entry when the state matches in time; may empty the entry.
AuthResult<std::string> take_pending(std::optional<PendingSocialLogin>& entry, std::string_view state,
    std::chrono::steady_clock::time_point now);

struct Callback {
    std::string code;
    std::string state;
};
AuthResult<Callback> parse_callback(std::string_view url);

struct Redeemed {
    std::string code;
    std::string verifier;
};
AuthResult<Redeemed> redeem_callback(std::string_view url, std::optional<PendingSocialLogin>& entry,
    std::chrono::steady_clock::time_point now);

}
