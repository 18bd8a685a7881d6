// The WireGuard message parsers, fed through a peer as the network would.
// The first input byte (modulo 5, high bit aside) picks the message: raw bytes (0), or a genuine
// initiation (1), response (2), cookie reply (3) or data packet (4) made by
// two peers in this run, with the rest of the input XORed over it (its length
// becomes the message's length). With the high bit set, a changed handshake
// message gets a fresh valid MAC1, so the change reaches the Noise parser.
// A genuine message must be taken; a changed one must be refused (a change
// of MAC2 excepted, as the receiving peer is not under load).
#include "fuzz/driver.hpp"

#include "plugins/vpn/wireguard/protocol_state.hpp"

#include <algorithm>
#include <vector>

namespace {

using kelvora::fuzz::Finding;
using namespace kelvora::vpn::wireguard;
using Kind = StepResult::Kind;

constexpr Key kPrivateA { 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 0x71 };
constexpr Key kPrivateB { 0x10, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
    12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 0x41 };
constexpr std::uint8_t kSource[] = { 127, 0, 0, 1, 0x1c, 0x35 };

struct Peers {
    Clock::time_point now { Clock::time_point() + std::chrono::hours(1000) };
    ProtocolState a { kPrivateA, x25519_public(kPrivateB), std::nullopt, std::nullopt, 1,
        [this] { return now; },
        [this] { return std::chrono::system_clock::time_point(now.time_since_epoch()); } };
    ProtocolState b { kPrivateB, x25519_public(kPrivateA), std::nullopt, std::nullopt, 2,
        [this] { return now; },
        [this] { return std::chrono::system_clock::time_point(now.time_since_epoch()); } };
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(65536);
    std::vector<std::uint8_t> wire = std::vector<std::uint8_t>(65536);

    std::vector<std::uint8_t> take(StepResult const& result)
    {
        return { result.packet.begin(), result.packet.end() };
    }
    StepResult to_b(std::span<const std::uint8_t> datagram) { return b.decapsulate(kSource, datagram, out); }
    StepResult to_a(std::span<const std::uint8_t> datagram) { return a.decapsulate(kSource, datagram, out); }
};

bool inside(StepResult const& result, std::vector<std::uint8_t> const& out)
{
    return result.packet.empty()
        || (result.packet.data() >= out.data()
            && result.packet.data() + result.packet.size() <= out.data() + out.size());
}

std::optional<Finding> check(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    auto selector = static_cast<std::uint8_t>(input[0]);
    auto rest = input.substr(1);
    Peers peers;
    std::vector<std::uint8_t> genuine;
    std::size_t mac1 = 0, mac2 = 0;
    bool to_a = false;
    switch ((selector & 0x7f) % 5) {
    case 0:
        break;
    case 1:
        genuine = peers.take(peers.a.format_handshake_initiation(peers.wire, false));
        mac1 = initiation::kMac1, mac2 = initiation::kMac2;
        break;
    case 2:
        genuine = peers.take(peers.to_b(peers.take(peers.a.format_handshake_initiation(peers.wire, false))));
        mac1 = response::kMac1, mac2 = response::kMac2, to_a = true;
        break;
    case 3:
        peers.b.set_under_load(true);
        genuine = peers.take(peers.to_b(peers.take(peers.a.format_handshake_initiation(peers.wire, false))));
        to_a = true;
        break;
    case 4: {
        auto response
            = peers.take(peers.to_b(peers.take(peers.a.format_handshake_initiation(peers.wire, false))));
        auto confirm = peers.take(peers.to_a(response));
        if (auto taken = peers.to_b(confirm); taken.kind != Kind::Done)
            return Finding { "handshake fails", std::string(kind_name(taken.kind)) };
        std::vector<std::uint8_t> packet(40, 0x5a);
        packet[0] = 0x45, packet[2] = 0, packet[3] = 40;
        genuine = peers.take(peers.a.encapsulate(packet, peers.wire));
        break;
    }
    }

    std::vector<std::uint8_t> datagram(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i)
        datagram[i] = static_cast<std::uint8_t>(
            (i < genuine.size() ? genuine[i] : 0) ^ static_cast<std::uint8_t>(rest[i]));
    bool restamped = (selector & 0x80) && mac1;
    if (restamped && datagram.size() == genuine.size()) {
        CookieStamp stamp(x25519_public(to_a ? kPrivateA : kPrivateB));
        stamp.stamp(datagram, mac1, read_le32(std::span(datagram).subspan(4)), peers.now);
    }
    auto result = to_a ? peers.to_a(datagram) : peers.to_b(datagram);
    if (!inside(result, peers.out))
        return Finding { "result points outside the output buffer", std::string(kind_name(result.kind)) };
    // An empty datagram asks for queued packets; it is no message.
    if ((selector & 0x7f) % 5 == 0 || datagram.empty())
        return std::nullopt;

    // Compared up to MAC2, or up to MAC1 when that was made afresh. The
    // sender index sits outside the Noise transcript: under a fresh MAC1, a
    // new one makes a valid message.
    bool changed = datagram.size() != genuine.size();
    auto compared = restamped ? mac1 : mac2 ? mac2 : datagram.size();
    for (std::size_t i = 0; !changed && i < compared; ++i)
        changed = datagram[i] != genuine[i] && !(restamped && i >= 4 && i < 8);
    bool taken = result.kind != Kind::Err;
    if (changed && taken)
        return Finding { "changed message taken", std::string(kind_name(result.kind)) };
    if (!changed && !taken)
        return Finding { "genuine message refused", std::string(error_name(result.error)) };
    return std::nullopt;
}

}

kelvora::fuzz::Target kelvora::fuzz::fuzz_target()
{
    return { "wireguard_messages",
        { std::string("\x01\0\0\0", 4), std::string("\x02\0\0\0", 4), std::string("\x03\0\0\0", 4),
            std::string("\x04\0\0\0", 4), std::string(16, '\0'), std::string(32, '\0'),
            std::string(8, '\xff') },
        check };
}
