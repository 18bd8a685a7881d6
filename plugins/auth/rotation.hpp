// Token rotation: the expiry test of an access token, the lookup of a
// still-fresh stored pair, and the refresh gate that lets one refresh grant
// run at a time in the process while the others take what it stored.
// Threads: coroutines on the shared runtime.
#pragma once

#include "framework/core/async_mutex.hpp"
#include "plugins/auth/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::auth::rotation {

// Wall time for token expiry, monotonic time for the rotation window; tests replace both.
struct Clock {
    std::function<std::chrono::system_clock::time_point()> wall
        = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::steady_clock::time_point()> steady
        = [] { return std::chrono::steady_clock::now(); };
};

inline constexpr std::uint64_t kFreshnessMargin = 300;
inline constexpr auto kRotationWindow = std::chrono::seconds(30);

// Whether the JWT's "exp" lies more than `margin` seconds after `now`.
bool outlives(std::string_view token, std::uint64_t margin, std::chrono::system_clock::time_point now);

// Where the gate reads the stored tokens.
class TokenSlot {
public:
    virtual ~TokenSlot() = default;
    virtual AuthResult<std::optional<std::string>> access_token() const = 0;
    virtual AuthResult<std::optional<std::string>> refresh_token() const = 0;
};

// The stored access token with `refresh` when it outlives the margin.
AuthResult<std::optional<TokenPair>> stored_pair(
    TokenSlot const& slot, std::string const& refresh, Clock const& clock);

// Sends a refresh token to the provider.
using Grant = std::function<boost::asio::awaitable<AuthResult<TokenPair>>(std::string const&)>;

class RefreshGate {
public:
    explicit RefreshGate(Clock clock = {})
        : m_clock(std::move(clock))
    {
    }
    boost::asio::awaitable<AuthResult<TokenPair>> rotate(TokenSlot const& slot, Grant const& grant);

private:
    framework::AsyncMutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last; // guarded by m_mutex
    Clock m_clock;
};

// The gate of the process.
RefreshGate& refresh_gate();

}
