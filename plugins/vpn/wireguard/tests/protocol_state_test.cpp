/*
 * Drives two protocol objects against each other without sockets or real time: a datagram produced
 * by one peer is copied and handed to the other. Both peers read one fake clock, so a test moves
 * time by changing a single field and then makes the next call. The calls share one output buffer,
 * so a result must be copied before the following call. Tests that need a session run the
 * handshake helper first; the others check how a session comes about or fails to.
 */
#include "plugins/vpn/wireguard/protocol_state.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvora::vpn::wireguard;
using namespace std::chrono_literals;
using Kind = StepResult::Kind;

namespace {

// Time source for both peers. The returned functions capture this object's address, so it must
// stay in place and outlive the peers that hold them.
struct FakeClock {
    Clock::time_point now { Clock::time_point() + 1000h };
    ProtocolState::Now source()
    {
        return [this] { return now; };
    }
    ProtocolState::WallNow wall()
    {
        // The time of day is the same offset counted from the system epoch, so advancing the clock
        // also makes later handshake timestamps newer.
        return [this] { return std::chrono::system_clock::time_point(now.time_since_epoch()); };
    }
};

Key random_key()
{
    Key k;
    random_bytes(k);
    return k;
}

// A minimal IPv4 packet of `size` bytes whose header length field is right.
std::vector<std::uint8_t> ipv4_packet(std::size_t size, std::uint8_t fill)
{
    std::vector<std::uint8_t> p(size, fill);
    // Version 4 with a header of five 32-bit words. The total length follows in big-endian order,
    // 1420 as 0x05 0x8c; the receiver needs it to cut off the padding. The size must be at least
    // 4.
    p[0] = 0x45;
    p[2] = static_cast<std::uint8_t>(size >> 8);
    p[3] = static_cast<std::uint8_t>(size);
    return p;
}

// A result only views the output buffer, so its bytes must be taken out before the next call
// overwrites them.
std::vector<std::uint8_t> copy(StepResult const& r) { return { r.packet.begin(), r.packet.end() }; }

// Two peers joined by an in-memory wire, on one fake clock.
struct Pair : ::testing::Test {
    FakeClock clock;
    Key a_private = random_key(), b_private = random_key();
    std::optional<std::uint16_t> a_keepalive;
    std::unique_ptr<ProtocolState> a, b;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(65536);

    // Replaces both peers with new ones on the same keys, which drops any session. A test that
    // sets a_keepalive must call this again, because SetUp has already built the peers without it.
    void make()
    {
        a = std::make_unique<ProtocolState>(
            a_private, x25519_public(b_private), std::nullopt, a_keepalive, 1, clock.source(), clock.wall());
        b = std::make_unique<ProtocolState>(
            b_private, x25519_public(a_private), std::nullopt, std::nullopt, 2, clock.source(), clock.wall());
    }

    void SetUp() override { make(); }

    StepResult deliver(ProtocolState& to, std::vector<std::uint8_t> const& datagram)
    {
        return to.decapsulate({}, datagram, out);
    }

    // Runs the handshake with `from` as initiator; ends confirmed.
    void handshake(ProtocolState& from, ProtocolState& to)
    {
        // The initiation has 148 bytes, the response 92 and the closing keepalive 32, a 16-byte
        // header and a 16-byte tag around no data. The keepalive proves to the responder that the
        // initiator has the session keys.
        auto init = from.format_handshake_initiation(out, false);
        ASSERT_EQ(init.kind, Kind::WriteToNetwork);
        ASSERT_EQ(init.packet.size(), 148u);
        auto response = deliver(to, copy(init));
        ASSERT_EQ(response.kind, Kind::WriteToNetwork) << error_name(response.error);
        ASSERT_EQ(response.packet.size(), 92u);
        auto keepalive = deliver(from, copy(response));
        ASSERT_EQ(keepalive.kind, Kind::WriteToNetwork) << error_name(keepalive.error);
        ASSERT_EQ(keepalive.packet.size(), 32u);
        ASSERT_EQ(deliver(to, copy(keepalive)).kind, Kind::Done);
    }

    void expect_delivers(ProtocolState& from, ProtocolState& to, std::vector<std::uint8_t> const& packet)
    {
        auto sealed = from.encapsulate(packet, out);
        ASSERT_EQ(sealed.kind, Kind::WriteToNetwork);
        auto opened = deliver(to, copy(sealed));
        ASSERT_EQ(opened.kind, Kind::WriteToTunnelV4) << error_name(opened.error);
        EXPECT_EQ(copy(opened), packet);
    }
};

}

TEST_F(Pair, HandshakeBothWaysCarriesDataAndCountsBytes)
{
    handshake(*a, *b);
    auto packet = ipv4_packet(1420, 0xab);
    expect_delivers(*a, *b, packet);
    // 21 bytes are padded to 32, and the comparison passes only if the receiver cuts them back to
    // 21.
    expect_delivers(*b, *a, ipv4_packet(21, 0x01));
    EXPECT_EQ(a->stats().tx_bytes, b->stats().rx_bytes);
    EXPECT_EQ(b->stats().tx_bytes, a->stats().rx_bytes);
    // Initiation, keepalive and a 1420-byte packet padded to 1424.
    EXPECT_EQ(a->stats().tx_bytes, 148u + 32u + (16u + 1424u + 16u));
    ASSERT_TRUE(a->stats().time_since_handshake.has_value());

    // Now the other side starts a fresh handshake; data keeps flowing.
    clock.now += 1s;
    handshake(*b, *a);
    expect_delivers(*a, *b, packet);
    expect_delivers(*b, *a, packet);
}

TEST_F(Pair, PacketsWaitForTheSessionInOrder)
{
    auto first = ipv4_packet(100, 1), second = ipv4_packet(200, 2);
    // No session exists, so the packet is queued and the caller gets the initiation in its place.
    auto init = a->encapsulate(first, out);
    ASSERT_EQ(init.kind, Kind::WriteToNetwork);
    auto init_bytes = copy(init);
    EXPECT_EQ(a->encapsulate(second, out).kind, Kind::Done); // handshake already under way
    auto response = copy(deliver(*b, init_bytes));
    // The response completes the session, and the first queued packet goes out instead of the
    // usual keepalive; as data it confirms the session just as well.
    auto data1 = deliver(*a, response);
    ASSERT_EQ(data1.kind, Kind::WriteToNetwork);
    auto d1 = copy(data1);
    // One call returns one datagram, so the caller keeps passing an empty one until the answer is
    // Done.
    auto data2 = a->decapsulate({}, {}, out);
    ASSERT_EQ(data2.kind, Kind::WriteToNetwork);
    auto d2 = copy(data2);
    EXPECT_EQ(a->decapsulate({}, {}, out).kind, Kind::Done);
    EXPECT_EQ(copy(deliver(*b, d1)), first);
    EXPECT_EQ(copy(deliver(*b, d2)), second);
}

TEST_F(Pair, RejectsReplaysAndForgeries)
{
    handshake(*a, *b);
    auto sealed = copy(a->encapsulate(ipv4_packet(60, 7), out));
    ASSERT_EQ(deliver(*b, sealed).kind, Kind::WriteToTunnelV4);
    EXPECT_EQ(deliver(*b, sealed).error, WireGuardError::InvalidCounter);

    auto forged = copy(a->encapsulate(ipv4_packet(60, 7), out));
    forged.back() ^= 1;
    EXPECT_EQ(deliver(*b, forged).error, WireGuardError::InvalidAeadTag);

    auto unknown = sealed;
    unknown[4] ^= 0xff;
    EXPECT_EQ(deliver(*b, unknown).error, WireGuardError::WrongIndex);

    // A replayed initiation is refused by its timestamp.
    clock.now += 1s;
    auto init = copy(a->format_handshake_initiation(out, true));
    ASSERT_EQ(deliver(*b, init).kind, Kind::WriteToNetwork);
    clock.now += 1s;
    // The clock has moved but the message still carries its old timestamp, which is not newer than
    // the last one accepted.
    EXPECT_EQ(deliver(*b, init).error, WireGuardError::WrongTai64nTimestamp);

    // An initiation from a stranger fails, whether or not MAC1 is right for us.
    ProtocolState stranger(
        random_key(), x25519_public(b_private), std::nullopt, std::nullopt, 3, clock.source(), clock.wall());
    // MAC1 is keyed with the receiver's public key, which the stranger knows, so the message
    // passes that check and fails on the sender's static key.
    EXPECT_EQ(
        deliver(*b, copy(stranger.format_handshake_initiation(out, false))).error, WireGuardError::WrongKey);
    auto bad_mac = copy(a->format_handshake_initiation(out, true));
    // MAC1 fills bytes 116 to 131 of the 148, followed by MAC2.
    bad_mac[120] ^= 1;
    EXPECT_EQ(deliver(*b, bad_mac).error, WireGuardError::InvalidMac);

    EXPECT_EQ(deliver(*b, { 9, 0, 0, 0, 1 }).error, WireGuardError::WrongPacketType);
    auto short_init = init;
    short_init.pop_back();
    EXPECT_EQ(deliver(*b, short_init).error, WireGuardError::IncorrectPacketLength);
}

TEST_F(Pair, CookieReplyUnderLoadThenMac2IsAccepted)
{
    b->set_under_load(true);
    auto init = copy(a->format_handshake_initiation(out, false));
    auto reply = deliver(*b, init);
    ASSERT_EQ(reply.kind, Kind::WriteToNetwork);
    ASSERT_EQ(reply.packet.size(), 64u);
    auto cookie = copy(reply);

    // Crafted replies: wrong receiver index, tampered cookie.
    auto wrong_index = cookie;
    wrong_index[4] ^= 1;
    EXPECT_EQ(deliver(*a, wrong_index).error, WireGuardError::WrongIndex);
    auto tampered = cookie;
    // Byte 40 lies in the encrypted cookie, after 8 bytes of header and a 24-byte nonce. A
    // rejected copy must not use up the pending state, as the genuine reply is accepted next.
    tampered[40] ^= 1;
    EXPECT_EQ(deliver(*a, tampered).error, WireGuardError::InvalidAeadTag);

    ASSERT_EQ(deliver(*a, cookie).kind, Kind::Done);
    // A reply is good for one message only.
    EXPECT_EQ(deliver(*a, cookie).kind, Kind::Err);

    // The retry after the rekey timeout carries MAC2 and is answered.
    clock.now += 6s;
    // Six seconds exceed the 5 s timeout plus the largest jitter of 334 ms.
    auto retry = a->update_timers(out);
    ASSERT_EQ(retry.kind, Kind::WriteToNetwork);
    auto response = deliver(*b, copy(retry));
    ASSERT_EQ(response.kind, Kind::WriteToNetwork);
    EXPECT_EQ(response.packet.size(), 92u);
    ASSERT_EQ(deliver(*a, copy(response)).kind, Kind::WriteToNetwork);

    // Without a cookie, or with one from a different source address, the
    // loaded responder answers with a cookie again.
    std::vector<std::uint8_t> source_a { 10, 0, 0, 1 }, source_b { 10, 0, 0, 2 };
    clock.now += 1s;
    auto fresh = copy(a->format_handshake_initiation(out, true));
    EXPECT_EQ(b->decapsulate(source_a, fresh, out).packet.size(), 64u);
    ASSERT_EQ(a->decapsulate({}, copy(b->decapsulate(source_a, fresh, out)), out).kind, Kind::Done);
    auto with_cookie = copy(a->format_handshake_initiation(out, true));
    // The cookie is bound to source_a. This refusal leaves the initiation unprocessed, so its
    // timestamp is still fresh when the same bytes arrive from source_a.
    EXPECT_EQ(b->decapsulate(source_b, with_cookie, out).packet.size(), 64u);
    EXPECT_EQ(b->decapsulate(source_a, with_cookie, out).packet.size(), 92u);
}

TEST_F(Pair, RetriesHandshakeThenGivesUpAfterRekeyAttemptTime)
{
    ASSERT_EQ(a->format_handshake_initiation(out, false).kind, Kind::WriteToNetwork);
    EXPECT_EQ(a->format_handshake_initiation(out, false).kind, Kind::Done);
    int initiations = 1;
    for (auto t = 100ms; t <= 95s; t += 100ms) {
        clock.now += 100ms;
        auto r = a->update_timers(out);
        if (r.kind == Kind::WriteToNetwork) {
            EXPECT_EQ(r.packet.size(), 148u);
            ++initiations;
        } else if (r.kind == Kind::Err) {
            EXPECT_EQ(r.error, WireGuardError::ConnectionExpired);
            EXPECT_GE(t, 90s);
            break;
        }
    }
    // One every 5 s plus jitter for 90 s.
    EXPECT_GE(initiations, 16);
    // The first initiation is counted before the loop, and 90 / 5 allows at most 18 more. With 334
    // ms of jitter and 100 ms steps a retry takes up to 5.4 s, which gives about 17 in all.
    EXPECT_LE(initiations, 19);
    EXPECT_FALSE(a->stats().time_since_handshake.has_value());
}

TEST_F(Pair, PersistentAndPassiveKeepalivesAndRekeyFollowTheClock)
{
    a_keepalive = 25;
    make();
    handshake(*a, *b);

    // Persistent keepalive after 25 s of silence.
    clock.now += 24900ms;
    EXPECT_EQ(a->update_timers(out).kind, Kind::Done);
    clock.now += 100ms;
    auto keepalive = a->update_timers(out);
    ASSERT_EQ(keepalive.kind, Kind::WriteToNetwork);
    EXPECT_EQ(keepalive.packet.size(), 32u);
    ASSERT_EQ(deliver(*b, copy(keepalive)).kind, Kind::Done);

    // B got data and sent nothing back: it answers with a keepalive after 10 s.
    ASSERT_EQ(deliver(*b, copy(a->encapsulate(ipv4_packet(40, 3), out))).kind, Kind::WriteToTunnelV4);
    clock.now += 9s;
    EXPECT_EQ(b->update_timers(out).kind, Kind::Done);
    clock.now += 1s;
    auto passive = b->update_timers(out);
    ASSERT_EQ(passive.kind, Kind::WriteToNetwork);
    EXPECT_EQ(passive.packet.size(), 32u);
    ASSERT_EQ(deliver(*a, copy(passive)).kind, Kind::Done);

    // The initiator rekeys when it sends on a session older than 120 s.
    clock.now = clock.now + 121s - 10s - 25s;
    // 35 s have passed above, so the added 86 s make the session 121 s old: due for a rekey but
    // below the 180 s limit. The data still goes out, and the next timer call returns the
    // initiation.
    ASSERT_EQ(a->encapsulate(ipv4_packet(40, 4), out).kind, Kind::WriteToNetwork);
    auto rekey = a->update_timers(out);
    ASSERT_EQ(rekey.kind, Kind::WriteToNetwork);
    EXPECT_EQ(rekey.packet.size(), 148u);
}

TEST_F(Pair, SessionsExpireAfterRejectAfterTime)
{
    handshake(*a, *b);
    auto old = copy(a->encapsulate(ipv4_packet(40, 5), out));
    clock.now += 180s;
    EXPECT_EQ(deliver(*b, old).error, WireGuardError::ConnectionExpired);
    // A packet on an expired session waits for a new handshake instead.
    auto r = a->encapsulate(ipv4_packet(40, 6), out);
    ASSERT_EQ(r.kind, Kind::WriteToNetwork);
    EXPECT_EQ(r.packet.size(), 148u);
}

TEST_F(Pair, UnconfirmedInitiatorRetransmitsAfterDataGetsNoAnswer)
{
    handshake(*a, *b);
    // A sends data and hears nothing for 15 s: it starts a new handshake.
    ASSERT_EQ(a->encapsulate(ipv4_packet(40, 1), out).kind, Kind::WriteToNetwork);
    // 149 steps reach 14.9 s, just below the 10 s keepalive timeout plus the 5 s rekey timeout;
    // the 200 ms after the loop cross it.
    for (int i = 0; i < 149; ++i) {
        clock.now += 100ms;
        ASSERT_NE(a->update_timers(out).packet.size(), 148u) << i;
    }
    clock.now += 200ms;
    EXPECT_EQ(a->update_timers(out).packet.size(), 148u);
}
