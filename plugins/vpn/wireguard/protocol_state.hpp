// One WireGuard peer: handshakes as initiator and responder, transport
// data with counters and the replay window, cookies, keepalives, rekeying
// and expiry, and packets queued until a session exists.
//
// Every operation writes at most one datagram or packet into the caller's
// output buffer and says what to do with it (`StepResult`). The object is
// used by one thread at a time (the tunnel thread).
#pragma once

#include "plugins/vpn/wireguard/cookie.hpp"
#include "plugins/vpn/wireguard/crypto.hpp"
#include "plugins/vpn/wireguard/messages.hpp"
#include "plugins/vpn/wireguard/noise.hpp"
#include "plugins/vpn/wireguard/replay_window.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvora::vpn::wireguard {

namespace timing {
    using namespace std::chrono_literals;
    constexpr auto kRekeyAfterTime = 120s;
    constexpr auto kRejectAfterTime = 180s;
    constexpr auto kRekeyAttemptTime = 90s;
    constexpr auto kRekeyTimeout = 5s;
    constexpr auto kKeepaliveTimeout = 10s;
    constexpr auto kMaxRekeyJitter = 334ms;
    constexpr auto kInitiationMinInterval = 20ms;
    constexpr std::uint64_t kRekeyAfterMessages = std::uint64_t(1) << 60;
}

struct StepResult {
    enum class Kind { Done, Err, WriteToNetwork, WriteToTunnelV4, WriteToTunnelV6 };

    Kind kind { Kind::Done };
    // The datagram or packet, inside the caller's output buffer.
    std::span<std::uint8_t> packet {};
    WireGuardError error {};

    static StepResult done() { return {}; }
    static StepResult err(WireGuardError e) { return { Kind::Err, {}, e }; }
    static StepResult network(std::span<std::uint8_t> p) { return { Kind::WriteToNetwork, p, {} }; }
};

// Log name of a result kind.
std::string_view kind_name(StepResult::Kind kind);

struct ProtocolStats {
    std::optional<Clock::duration> time_since_handshake;
    std::uint64_t tx_bytes { 0 };
    std::uint64_t rx_bytes { 0 };
};

class ProtocolState {
public:
    using Now = std::function<Clock::time_point()>;
    using WallNow = std::function<std::chrono::system_clock::time_point()>;

    // `index` forms the upper 24 bits of the session indices this side
    // hands out. `now` is the monotonic clock for timers, `wall` the time
    // of day for handshake timestamps; tests inject their own.
    ProtocolState(Key const& own_private, Key const& peer_public, std::optional<Key> const& preshared,
        std::optional<std::uint16_t> persistent_keepalive, std::uint32_t index, Now now = Clock::now,
        WallNow wall = std::chrono::system_clock::now);
    ~ProtocolState();

    StepResult format_handshake_initiation(std::span<std::uint8_t> out, bool force_resend);
    // `source` identifies the sender for cookies (empty when unknown). An
    // empty datagram hands out the next queued packet, if any.
    StepResult decapsulate(Bytes source, std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out);
    StepResult encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out);
    StepResult update_timers(std::span<std::uint8_t> out);
    ProtocolStats stats() const;

    // While under load, handshake messages without a valid MAC2 are
    // answered with a cookie reply instead of being processed.
    void set_under_load(bool under_load) { m_under_load = under_load; }

private:
    struct Session;

    StepResult initiate(std::span<std::uint8_t> out, Clock::time_point now);
    StepResult handle_initiation(Bytes source, std::span<const std::uint8_t> message,
        std::span<std::uint8_t> out, Clock::time_point now);
    StepResult handle_response(Bytes source, std::span<const std::uint8_t> message,
        std::span<std::uint8_t> out, Clock::time_point now);
    StepResult handle_cookie_reply(std::span<const std::uint8_t> message, Clock::time_point now);
    StepResult handle_data(
        std::span<const std::uint8_t> message, std::span<std::uint8_t> out, Clock::time_point now);
    StepResult seal_data(Session& session, std::span<const std::uint8_t> packet, std::span<std::uint8_t> out,
        Clock::time_point now);
    StepResult send_queued(std::span<std::uint8_t> out, Clock::time_point now);
    void queue_packet(std::span<const std::uint8_t> packet);
    std::optional<StepResult> check_handshake_mac(Bytes source, std::span<const std::uint8_t> message,
        std::size_t mac1_offset, std::uint32_t sender_index, std::span<std::uint8_t> out,
        Clock::time_point now);
    Session* usable_current(Clock::time_point now) const;
    Session* find_session(std::uint32_t local_index) const;
    std::uint32_t next_index();
    void expire_sessions(Clock::time_point now);
    void note_sent(std::size_t bytes, Clock::time_point now);
    void note_received(std::size_t bytes, Clock::time_point now);

    Now m_now;
    WallNow m_wall;
    NoiseHandshake m_noise;
    CookieStamp m_stamp;
    CookieGuard m_guard;
    std::optional<std::uint16_t> m_persistent_keepalive;
    std::uint32_t m_index_base;
    std::uint8_t m_index_counter;
    bool m_under_load { false };

    std::unique_ptr<Session> m_current;
    std::unique_ptr<Session> m_previous;
    std::unique_ptr<Session> m_next;

    std::deque<std::vector<std::uint8_t>> m_queue;

    // Handshake attempt in progress (as initiator).
    bool m_attempting { false };
    bool m_want_rekey { false };
    bool m_rekey_on_receive_tried { false };
    Clock::time_point m_attempt_started {};
    Clock::time_point m_last_initiation_sent {};
    Clock::duration m_retry_jitter {};

    std::optional<Tai64n> m_last_peer_timestamp;
    std::optional<Clock::time_point> m_last_initiation_consumed;
    std::optional<Clock::time_point> m_last_handshake;

    Clock::time_point m_last_traversal {};
    std::optional<Clock::time_point> m_keepalive_due_since;
    std::optional<Clock::time_point> m_handshake_due_since;

    std::uint64_t m_tx_bytes { 0 };
    std::uint64_t m_rx_bytes { 0 };
};

}
