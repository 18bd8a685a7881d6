/*
 * Drives one peer's tunnel as a state machine that does no I/O itself: each call returns one
 * StepResult, holding at most one datagram or packet written into the caller's buffer. encapsulate
 * seals a packet under m_current, or queues it and starts a handshake; decapsulate dispatches
 * incoming datagrams by type; update_timers must be called regularly, as retries, rekeys,
 * keepalives and expiry happen there. A session we initiate goes straight to m_current, while one
 * we answer waits in m_next until the peer sends data on it. The replaced session moves to
 * m_previous so late datagrams still decrypt.
 */
#include "plugins/vpn/wireguard/protocol_state.hpp"

#include <algorithm>
#include <cstring>

namespace kelvora::vpn::wireguard {

using namespace timing;

namespace {

    // Packets held while no session exists; the oldest go first beyond this.
    constexpr std::size_t kMaxQueued = 1024;

    // Sessions whose keys are all unused for this long are forgotten whole.
    constexpr auto kZeroKeysAfter = 3 * kRejectAfterTime;

    // Rounds up to a multiple of 16: 1 becomes 16, 16 stays 16 and 17 becomes 32. Zero stays zero,
    // which keeps a keepalive recognisable by its empty payload.
    std::size_t padded(std::size_t size) { return (size + 15) & ~std::size_t(15); }

}

std::string_view kind_name(StepResult::Kind kind)
{
    switch (kind) {
    case StepResult::Kind::Done:
        return "Done";
    case StepResult::Kind::Err:
        return "Err";
    case StepResult::Kind::WriteToNetwork:
        return "WriteToNetwork";
    case StepResult::Kind::WriteToTunnelV4:
        return "WriteToTunnelV4";
    case StepResult::Kind::WriteToTunnelV6:
        return "WriteToTunnelV6";
    }
    return "Unknown";
}

// One set of transport keys with its counters. AeadKey cannot be copied, so sessions live behind
// unique_ptr and change slots by moving the pointer; the object's address stays the same.
struct ProtocolState::Session {
    Session(SessionKeys const& keys, Clock::time_point now)
        : local_index(keys.local_index)
        , remote_index(keys.remote_index)
        , sender(keys.send)
        , receiver(keys.receive)
        , established(now)
        , initiator(keys.initiator)
    {
    }

    // The index we chose, which the peer puts in the receiver field of its datagrams; remote_index
    // is the peer's counterpart, written into ours.
    std::uint32_t local_index;
    std::uint32_t remote_index;
    AeadKey sender;
    AeadKey receiver;
    // The counter the next datagram will use. It must not repeat under the same key, because it is
    // the cipher nonce.
    std::uint64_t send_counter { 0 };
    ReplayWindow replay;
    // For a session we answered, this is when the response was built, not when the peer confirmed
    // it.
    Clock::time_point established;
    bool initiator;
};

// The index is shifted to leave the low byte for a counter: index 5 owns session indexes 0x500 to
// 0x5FF. A persistent keepalive of 0 counts as switched off. Members are initialised in
// declaration order, so m_noise must be declared before m_guard, which reads its public key.
ProtocolState::ProtocolState(Key const& own_private, Key const& peer_public,
    std::optional<Key> const& preshared, std::optional<std::uint16_t> persistent_keepalive,
    std::uint32_t index, Now now, WallNow wall)
    : m_now(std::move(now))
    , m_wall(std::move(wall))
    , m_noise(own_private, peer_public, preshared)
    , m_stamp(peer_public)
    , m_guard(m_noise.own_public())
    , m_persistent_keepalive(
          persistent_keepalive && *persistent_keepalive ? persistent_keepalive : std::nullopt)
    , m_index_base(index << 8)
{
    random_bytes(std::span(&m_index_counter, 1));
    // Starts the persistent keepalive interval at construction, as nothing has been sent or
    // received yet.
    m_last_traversal = m_now();
}

// Defined here because destroying the session pointers needs the complete Session type.
ProtocolState::~ProtocolState() = default;

// The counter is a single byte, so it wraps from 255 to 0 and stays inside this object's 256
// indexes.
std::uint32_t ProtocolState::next_index() { return m_index_base | m_index_counter++; }

// Gives the session to send on, or null when it is missing, too old or out of counters. Callers
// then queue, start a handshake or skip the send. The pointer is borrowed and lasts only as long
// as its slot keeps the session.
ProtocolState::Session* ProtocolState::usable_current(Clock::time_point now) const
{
    if (!m_current || now - m_current->established >= kRejectAfterTime
        || m_current->send_counter >= ReplayWindow::kRejectAfterMessages)
        return nullptr;
    return m_current.get();
}

ProtocolState::Session* ProtocolState::find_session(std::uint32_t local_index) const
{
    // All three slots are searched, since around a rekey the peer may still send on the old
    // session or already on the new one.
    for (auto* s : { m_current.get(), m_previous.get(), m_next.get() })
        if (s && s->local_index == local_index)
            return s;
    return nullptr;
}

// Any datagram sent also serves as a keepalive, so the pending one is dropped. Sizes are whole
// WireGuard datagrams with header, padding and tag; cookie replies are not counted.
void ProtocolState::note_sent(std::size_t bytes, Clock::time_point now)
{
    m_tx_bytes += bytes;
    m_last_traversal = now;
    m_keepalive_due_since.reset();
}

void ProtocolState::note_received(std::size_t bytes, Clock::time_point now)
{
    m_rx_bytes += bytes;
    m_last_traversal = now;
    // Hearing from the peer shows that it is alive, which cancels the handshake that unanswered
    // data would trigger.
    m_handshake_due_since.reset();
}

StepResult ProtocolState::initiate(std::span<std::uint8_t> out, Clock::time_point now)
{
    if (out.size() < initiation::kSize)
        return StepResult::err(WireGuardError::DestinationBufferTooSmall);
    // Set only for the first try, so retries share one start time and update_timers can give up
    // after kRekeyAttemptTime.
    if (!m_attempting) {
        m_attempting = true;
        m_attempt_started = now;
    }
    auto index = next_index();
    m_noise.create_initiation(index, tai64n(m_wall()), out);
    // Stamping comes after the body is complete, because the MACs cover the bytes before them.
    m_stamp.stamp(out, initiation::kMac1, index, now);
    m_last_initiation_sent = now;
    std::uint16_t jitter = 0;
    random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&jitter), sizeof jitter));
    // A new random delay is drawn for each try, so two ends that started together do not keep
    // retrying in step.
    m_retry_jitter = std::chrono::milliseconds(jitter % kMaxRekeyJitter.count());
    m_want_rekey = false;
    note_sent(initiation::kSize, now);
    return StepResult::network(out.first(initiation::kSize));
}

StepResult ProtocolState::format_handshake_initiation(std::span<std::uint8_t> out, bool force_resend)
{
    // Without force_resend, an attempt already under way is left to the retry timer.
    if (m_attempting && !force_resend)
        return StepResult::done();
    return initiate(out, m_now());
}

// An empty result means the handler may go on; any other result is final and goes back to the
// caller. MAC1 is checked first, so a message that fails it never gets a cookie reply. MAC2
// matters only under load, where a message without a valid one is answered with a cookie instead
// of costly X25519 work.
std::optional<StepResult> ProtocolState::check_handshake_mac(Bytes source,
    std::span<const std::uint8_t> message, std::size_t mac1_offset, std::uint32_t sender_index,
    std::span<std::uint8_t> out, Clock::time_point now)
{
    if (!m_guard.check_mac1(message, mac1_offset))
        return StepResult::err(WireGuardError::InvalidMac);
    if (!m_under_load || m_guard.check_mac2(message, mac1_offset, source, now))
        return std::nullopt;
    if (out.size() < cookie_reply::kSize)
        return StepResult::err(WireGuardError::DestinationBufferTooSmall);
    m_guard.make_reply(message, mac1_offset, sender_index, source, now, out);
    return StepResult::network(out.first(cookie_reply::kSize));
}

StepResult ProtocolState::decapsulate(
    Bytes source, std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out)
{
    auto now = m_now();
    // An empty datagram is the caller's way to drain the queue, one packet per call, after a
    // result that sent something.
    if (datagram.empty())
        return send_queued(out, now);
    if (datagram.size() < 4)
        return StepResult::err(WireGuardError::InvalidPacket);
    // The length checks below let the handlers read fixed offsets without further tests. For data,
    // the minimum of 32 bytes also keeps the later subtraction of the 16-byte tag from wrapping.
    switch (static_cast<MessageType>(read_le32(datagram))) {
    case MessageType::HandshakeInitiation:
        if (datagram.size() != initiation::kSize)
            return StepResult::err(WireGuardError::IncorrectPacketLength);
        return handle_initiation(source, datagram, out, now);
    case MessageType::HandshakeResponse:
        if (datagram.size() != response::kSize)
            return StepResult::err(WireGuardError::IncorrectPacketLength);
        return handle_response(source, datagram, out, now);
    case MessageType::CookieReply:
        if (datagram.size() != cookie_reply::kSize)
            return StepResult::err(WireGuardError::IncorrectPacketLength);
        return handle_cookie_reply(datagram, now);
    case MessageType::TransportData:
        if (datagram.size() < transport::kMinSize)
            return StepResult::err(WireGuardError::IncorrectPacketLength);
        return handle_data(datagram, out, now);
    }
    return StepResult::err(WireGuardError::WrongPacketType);
}

StepResult ProtocolState::handle_initiation(
    Bytes source, std::span<const std::uint8_t> message, std::span<std::uint8_t> out, Clock::time_point now)
{
    auto sender = read_le32(message.subspan(initiation::kSender));
    if (auto early = check_handshake_mac(source, message, initiation::kMac1, sender, out, now))
        return *early;
    if (out.size() < response::kSize)
        return StepResult::err(WireGuardError::DestinationBufferTooSmall);
    auto consumed = m_noise.consume_initiation(message);
    if (!consumed)
        return StepResult::err(consumed.error());
    // TAI64N labels compare as big-endian byte strings.
    if (m_last_peer_timestamp
        && !std::ranges::lexicographical_compare(*m_last_peer_timestamp, consumed->timestamp))
        return StepResult::err(WireGuardError::WrongTai64nTimestamp);
    // This test comes before the new timestamp is stored, so an initiation refused for coming too
    // soon does not advance the replay limit.
    if (m_last_initiation_consumed && now - *m_last_initiation_consumed < kInitiationMinInterval)
        return StepResult::err(WireGuardError::UnexpectedPacket);
    // Stored only after the message has been authenticated, so a forged one cannot push the limit
    // forward and lock out the real peer.
    m_last_peer_timestamp = consumed->timestamp;
    m_last_initiation_consumed = now;

    auto keys = m_noise.create_response(*consumed, next_index(), out);
    m_stamp.stamp(out, response::kMac1, keys.local_index, now);
    // The peer's handshake supersedes ours; the new session waits for the
    // peer's first data packet to confirm it.
    m_noise.clear_pending();
    m_attempting = false;
    // Replaces an earlier unconfirmed session, if there is one. m_current stays in use for sending
    // until handle_data promotes this one.
    m_next = std::make_unique<Session>(keys, now);
    wipe(keys.send);
    wipe(keys.receive);
    note_received(initiation::kSize, now);
    note_sent(response::kSize, now);
    return StepResult::network(out.first(response::kSize));
}

StepResult ProtocolState::handle_response(
    Bytes source, std::span<const std::uint8_t> message, std::span<std::uint8_t> out, Clock::time_point now)
{
    auto sender = read_le32(message.subspan(response::kSender));
    if (auto early = check_handshake_mac(source, message, response::kMac1, sender, out, now))
        return *early;
    auto keys = m_noise.consume_response(message);
    if (!keys)
        return StepResult::err(keys.error());
    // The old session is kept for receiving, as datagrams sealed under it may still be on their
    // way. The one before it is destroyed.
    m_previous = std::move(m_current);
    m_current = std::make_unique<Session>(*keys, now);
    wipe(keys->send);
    wipe(keys->receive);
    m_next.reset();
    m_attempting = false;
    m_rekey_on_receive_tried = false;
    m_last_handshake = now;
    note_received(response::kSize, now);
    // Confirm the session to the responder at once: with queued data if
    // there is any, else with a keepalive.
    if (!m_queue.empty())
        return send_queued(out, now);
    return seal_data(*m_current, {}, out, now);
}

// Nothing is resent from here. The next retry in update_timers stamps a new initiation through the
// same m_stamp that took in this reply.
StepResult ProtocolState::handle_cookie_reply(std::span<const std::uint8_t> message, Clock::time_point now)
{
    if (auto taken = m_stamp.consume_reply(message, now); !taken)
        return StepResult::err(taken.error());
    return StepResult::done();
}

StepResult ProtocolState::handle_data(
    std::span<const std::uint8_t> message, std::span<std::uint8_t> out, Clock::time_point now)
{
    auto* session = find_session(read_le32(message.subspan(transport::kReceiver)));
    if (!session)
        return StepResult::err(WireGuardError::WrongIndex);
    if (now - session->established >= kRejectAfterTime)
        return StepResult::err(WireGuardError::ConnectionExpired);
    auto counter = read_le64(message.subspan(transport::kCounter));
    // A cheap early test that spares decryption. The counter is recorded by accept only after the
    // tag has verified, so a forged datagram never gets that far.
    if (!session->replay.check(counter))
        return StepResult::err(WireGuardError::InvalidCounter);
    auto sealed = message.subspan(transport::kHeaderSize);
    auto plain_size = sealed.size() - kAeadTagSize;
    // The buffer must hold the padded plaintext, not just the packet inside it.
    if (out.size() < plain_size)
        return StepResult::err(WireGuardError::DestinationBufferTooSmall);
    if (!session->receiver.open(counter, sealed, out))
        return StepResult::err(WireGuardError::InvalidAeadTag);
    if (!session->replay.accept(counter))
        return StepResult::err(WireGuardError::DuplicateCounter);

    // The first authentic datagram on the answered session proves that the peer holds its keys, so
    // it becomes the sending session. Moving the pointer leaves the object in place, so session
    // equals m_current.get() in the test below.
    if (session == m_next.get()) {
        m_previous = std::move(m_current);
        m_current = std::move(m_next);
        m_last_handshake = now;
        m_rekey_on_receive_tried = false;
    }
    note_received(message.size(), now);

    // Rekey before the session we started ages out, if the peer has not.
    if (session == m_current.get() && session->initiator && !m_rekey_on_receive_tried
        && now - session->established >= kRejectAfterTime - kKeepaliveTimeout - kRekeyTimeout) {
        m_rekey_on_receive_tried = true;
        m_want_rekey = true;
    }

    // An empty payload is a keepalive. It may just have confirmed a session, so a waiting packet
    // can go out now.
    if (plain_size == 0)
        return send_queued(out, now);

    // Only the first unanswered data packet starts this clock; later ones must not postpone the
    // keepalive.
    if (!m_keepalive_due_since)
        m_keepalive_due_since = now;
    std::size_t length = 0;
    StepResult::Kind kind;
    // The high four bits are the IP version. The packet's own length field is needed to cut off
    // the padding: an IPv4 length of 84 arrives in 96 bytes, and the last 12 are dropped. IPv6
    // counts only what follows its 40-byte header, hence the addition.
    switch (out[0] >> 4) {
    case 4:
        if (plain_size < 20)
            return StepResult::err(WireGuardError::InvalidPacket);
        length = std::size_t(out[2]) << 8 | out[3];
        kind = StepResult::Kind::WriteToTunnelV4;
        break;
    case 6:
        if (plain_size < 40)
            return StepResult::err(WireGuardError::InvalidPacket);
        length = 40 + (std::size_t(out[4]) << 8 | out[5]);
        kind = StepResult::Kind::WriteToTunnelV6;
        break;
    default:
        return StepResult::err(WireGuardError::InvalidPacket);
    }
    if (length > plain_size)
        return StepResult::err(WireGuardError::InvalidPacket);
    return { kind, out.first(length), {} };
}

// Builds header, padded packet and tag in out: an 84-byte packet is padded to 96 and takes 16 + 96
// + 16 = 128 bytes. An empty packet makes a 32-byte keepalive. The plaintext is laid out where the
// ciphertext will go and sealed in place.
StepResult ProtocolState::seal_data(Session& session, std::span<const std::uint8_t> packet,
    std::span<std::uint8_t> out, Clock::time_point now)
{
    auto body = padded(packet.size());
    auto total = transport::kHeaderSize + body + kAeadTagSize;
    if (out.size() < total)
        return StepResult::err(WireGuardError::DestinationBufferTooSmall);
    write_le32(out, static_cast<std::uint32_t>(MessageType::TransportData));
    write_le32(out.subspan(transport::kReceiver), session.remote_index);
    // Advanced before sealing, so a failed seal uses up its counter and cannot lead to a repeated
    // nonce.
    auto counter = session.send_counter++;
    write_le64(out.subspan(transport::kCounter), counter);
    auto plain = out.subspan(transport::kHeaderSize, body);
    // A keepalive has no packet, and its empty span may carry a null pointer.
    if (!packet.empty())
        std::memmove(plain.data(), packet.data(), packet.size());
    std::memset(plain.data() + packet.size(), 0, body - packet.size());
    if (!session.sender.seal(counter, plain, out.subspan(transport::kHeaderSize, body + kAeadTagSize)))
        return StepResult::err(WireGuardError::InvalidPacket);
    note_sent(total, now);
    // Keepalives do not start this clock, because they need no answer from the peer. It runs from
    // the first data packet sent since the peer was last heard.
    if (!packet.empty() && !m_handshake_due_since)
        m_handshake_due_since = now;
    // Only the initiator asks for a rekey by age or count, which keeps both ends from starting one
    // together. update_timers acts on the flag.
    if (session.initiator
        && (now - session.established >= kRekeyAfterTime || session.send_counter >= kRekeyAfterMessages))
        m_want_rekey = true;
    return StepResult::network(out.first(total));
}

void ProtocolState::queue_packet(std::span<const std::uint8_t> packet)
{
    if (m_queue.size() >= kMaxQueued)
        m_queue.pop_front();
    // Copies the bytes, as the caller's span need not outlive the call.
    m_queue.emplace_back(packet.begin(), packet.end());
}

StepResult ProtocolState::send_queued(std::span<std::uint8_t> out, Clock::time_point now)
{
    auto* session = usable_current(now);
    if (!session || m_queue.empty())
        return StepResult::done();
    auto packet = std::move(m_queue.front());
    m_queue.pop_front();
    return seal_data(*session, packet, out, now);
}

StepResult ProtocolState::encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out)
{
    auto now = m_now();
    if (auto* session = usable_current(now)) {
        if (m_queue.empty())
            return seal_data(*session, packet, out, now);
        // Keep order: older queued packets leave first.
        queue_packet(packet);
        return send_queued(out, now);
    }
    queue_packet(packet);
    // We have just answered the peer's handshake and its first datagram is due, so starting our
    // own now would compete with it. After kRekeyTimeout we stop waiting.
    bool awaiting_confirmation = m_next && now - m_next->established < kRekeyTimeout;
    if (m_attempting || awaiting_confirmation)
        return StepResult::done();
    return initiate(out, now);
}

void ProtocolState::expire_sessions(Clock::time_point now)
{
    // Each session ages from its own start, so an old m_previous can go while m_current stays.
    for (auto* slot : { &m_current, &m_previous, &m_next })
        if (*slot && now - (*slot)->established >= kRejectAfterTime)
            slot->reset();
    if (m_last_handshake && now - *m_last_handshake >= kZeroKeysAfter && !m_attempting) {
        m_current.reset();
        m_previous.reset();
        m_next.reset();
        m_noise.clear_pending();
        m_queue.clear();
    }
}

StepResult ProtocolState::update_timers(std::span<std::uint8_t> out)
{
    auto now = m_now();
    expire_sessions(now);

    if (m_attempting) {
        // Giving up is considered only when a retry is due, so an attempt can last slightly past
        // kRekeyAttemptTime. The queue is dropped with it, and a later packet starts afresh.
        if (now - m_last_initiation_sent >= kRekeyTimeout + m_retry_jitter) {
            if (now - m_attempt_started >= kRekeyAttemptTime) {
                m_attempting = false;
                m_noise.clear_pending();
                m_queue.clear();
                m_handshake_due_since.reset();
                return StepResult::err(WireGuardError::ConnectionExpired);
            }
            return initiate(out, now);
        }
    } else {
        // Data went out and nothing came back for the whole interval, so the peer may have lost
        // the session.
        bool stale
            = m_handshake_due_since && now - *m_handshake_due_since >= kKeepaliveTimeout + kRekeyTimeout;
        if (m_want_rekey || stale) {
            m_handshake_due_since.reset();
            return initiate(out, now);
        }
    }

    if (auto* session = usable_current(now); session && !m_queue.empty())
        return send_queued(out, now);

    // Sending the keepalive clears this timer through note_sent. With no usable session the timer
    // is dropped, since there is nothing to send it on.
    if (m_keepalive_due_since && now - *m_keepalive_due_since >= kKeepaliveTimeout) {
        if (auto* session = usable_current(now))
            return seal_data(*session, {}, out, now);
        m_keepalive_due_since.reset();
    }

    // Traffic in either direction restarts this interval. If no session is usable, a handshake is
    // started instead, unless one is already running.
    if (m_persistent_keepalive && now - m_last_traversal >= std::chrono::seconds(*m_persistent_keepalive)) {
        if (auto* session = usable_current(now))
            return seal_data(*session, {}, out, now);
        if (!m_attempting)
            return initiate(out, now);
    }
    return StepResult::done();
}

ProtocolStats ProtocolState::stats() const
{
    ProtocolStats out;
    // Filled only once a handshake has completed; for a session we answered, that is when the
    // peer's first data arrived.
    if (m_last_handshake)
        out.time_since_handshake = m_now() - *m_last_handshake;
    out.tx_bytes = m_tx_bytes;
    out.rx_bytes = m_rx_bytes;
    return out;
}

}
