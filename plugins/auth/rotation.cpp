/*
 * Hands out a fresh token pair while keeping concurrent callers from spending the same refresh
 * token twice. RefreshGate::rotate reads the slot before and after taking its lock and, when
 * another caller has just rotated, takes the stored pair if stored_pair finds its access token
 * fresh enough. Otherwise it runs the grant with the lock held. It does not write the slot itself,
 * so waiting callers see new tokens only if the grant stores them.
 */
#include "plugins/auth/rotation.hpp"

#include "framework/core/json.hpp"

#include <cstdio>
#include <limits>

namespace kelvora::auth::rotation {

namespace {

    // URL-safe Base64 without padding; any other character fails.
    std::optional<std::string> decode_base64url(std::string_view text)
    {
        std::string out;
        std::uint32_t buffer = 0;
        int bits = 0;
        // Each character adds 6 bits and each full 8 give a byte: "_w" is 63 and 48, together 4080
        // in 12 bits, and dropping the low 4 leaves 0xFF. Leftover bits are ignored.
        for (char c : text) {
            int value = c >= 'A' && c <= 'Z' ? c - 'A'
                : c >= 'a' && c <= 'z'       ? c - 'a' + 26
                : c >= '0' && c <= '9'       ? c - '0' + 52
                : c == '-'                   ? 62
                : c == '_'                   ? 63
                                             : -1;
            if (value < 0)
                return std::nullopt;
            buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((buffer >> bits) & 0xFF);
            }
        }
        // A lone trailing character carries no whole byte.
        if (text.size() % 4 == 1)
            return std::nullopt;
        return out;
    }

}

// Reads the exp claim from the second dot-separated part. Whatever cannot be read answers false,
// which sends rotate on to a grant.
bool outlives(std::string_view token, std::uint64_t margin, std::chrono::system_clock::time_point now)
{
    auto first = token.find('.');
    if (first == std::string_view::npos)
        return false;
    // Without a second dot, find gives npos and the whole rest is the payload.
    auto rest = token.substr(first + 1);
    auto payload = decode_base64url(rest.substr(0, rest.find('.')));
    if (!payload)
        return false;
    auto json = framework::Json::parse(*payload, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("exp")
        || !json["exp"].is_number_unsigned())
        return false;
    auto exp = json["exp"].get<std::uint64_t>();
    auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A clock before 1970 would wrap to a huge number in the cast below.
    if (since_epoch < 0)
        return false;
    auto seconds = static_cast<std::uint64_t>(since_epoch);
    // Caps the sum at the largest value, since a wrapped one would make an expired token look
    // fresh.
    auto limit = seconds > std::numeric_limits<std::uint64_t>::max() - margin
        ? std::numeric_limits<std::uint64_t>::max()
        : seconds + margin;
    // Strict: at 1000 with a margin of 60, an exp of 1060 fails and 1061 passes.
    return limit < exp;
}

AuthResult<std::optional<TokenPair>> stored_pair(
    TokenSlot const& slot, std::string const& refresh, Clock const& clock)
{
    auto access = slot.access_token();
    if (!access)
        return std::unexpected(access.error());
    if (*access && outlives(**access, kFreshnessMargin, clock.wall()))
        return TokenPair { std::nullopt, **access, refresh };
    // An empty optional is no error; it means the stored access token is missing or too close to
    // its expiry.
    return std::optional<TokenPair>();
}

boost::asio::awaitable<AuthResult<TokenPair>> RefreshGate::rotate(TokenSlot const& slot, Grant const& grant)
{
    // Remembers the token seen before waiting, to compare with the one found under the lock.
    auto seen = slot.refresh_token();
    if (!seen)
        co_return std::unexpected(seen.error());
    if (!*seen)
        co_return std::unexpected(AuthError::not_authenticated());

    auto guard = co_await m_mutex.lock();
    auto current = slot.refresh_token();
    if (!current)
        co_return std::unexpected(current.error());
    if (!*current)
        co_return std::unexpected(AuthError::not_authenticated());
    auto const& token = **current;

    // Catches a caller that arrived just after a rotation: it saw the new token from the start, so
    // the comparison alone would not notice.
    bool recent = m_last && m_clock.steady() - *m_last < kRotationWindow;
    if (token != **seen || recent) {
        auto stored = stored_pair(slot, token, m_clock);
        if (!stored)
            co_return std::unexpected(stored.error());
        if (*stored) {
            std::fputs("[auth] refresh: taking tokens rotated moments ago\n", stderr);
            co_return std::move(**stored);
        }
    }

    auto granted = co_await grant(token);
    if (granted) {
        // Set on success only, so a failed grant does not make the next caller count as recent.
        m_last = m_clock.steady();
        co_return granted;
    }
    auto after = slot.refresh_token();
    if (!after)
        co_return std::unexpected(after.error());
    // With the refresh token gone or unchanged, nobody else rotated meanwhile and the grant's own
    // error stands. A different one means the slot changed during the grant, so its pair is tried.
    if (!*after || **after == token)
        co_return granted;
    auto stored = stored_pair(slot, **after, m_clock);
    if (!stored)
        co_return std::unexpected(stored.error());
    if (*stored)
        co_return std::move(**stored);
    co_return granted;
}

RefreshGate& refresh_gate()
{
    // One gate for the whole process; separate gates would not hold each other back.
    static RefreshGate gate;
    return gate;
}

}
