/*
 * Listens for printer announcements on a UDP socket and keeps a table of who was heard from and
 * when. ensure_started opens the socket and hands it to a detached thread, which parses datagrams
 * into notices, feeds them to Presence, sweeps old entries and passes a fresh snapshot to the
 * callback when something changed. discover reads the same table from the caller's side. Presence
 * has no lock of its own, so both sides hold the lock of Table around it. Ages are measured on the
 * monotonic clock; the wall time is merely stored and reported.
 */
#include "libs/kelvora-bambu/discovery.hpp"

#include "libs/kelvora-bambu/catalog.hpp"

#include "framework/core/log.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <expected>
#include <system_error>
#include <thread>

namespace kelvora_bambu::bambu::discovery {

namespace {

    constexpr char const* log_target = "kelvora_bambu::bambu::discovery";
    // One byte above the limit, so a datagram that is too long shows up as longer than
    // max_datagram instead of being cut to a length that looks valid.
    constexpr std::size_t receive_buffer = ssdp::max_datagram + 1;

    using framework::log::Level;

    // Strictly greater: a printer last heard exactly 35 s ago still counts as online.
    bool older_than(Instant now, Instant then, std::chrono::seconds age) { return now - then > age; }

    // Owns one descriptor and closes it on destruction. It can be moved but not copied, so the
    // descriptor passes from open_socket into the listener thread and is closed once.
    struct Socket {
        int fd { -1 };
        Socket() = default;
        explicit Socket(int descriptor)
            : fd(descriptor)
        {
        }
        Socket(Socket&& other) noexcept
            : fd(std::exchange(other.fd, -1))
        {
        }
        Socket& operator=(Socket&&) = delete;
        ~Socket()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

    // Returns a bound socket with a receive timeout, or the system's error text. On an early
    // return the Socket destructor closes the descriptor, after the text has been built from
    // errno.
    std::expected<Socket, std::string> open_socket(std::uint16_t port)
    {
        Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (socket.fd < 0)
            return std::unexpected(errno_text(errno));
        int on = 1;
        // Has to be set before bind. It lets other programs on this machine that set the same
        // options share the port.
        if (setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || setsockopt(socket.fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
            return std::unexpected(errno_text(errno));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(socket.fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
            return std::unexpected(errno_text(errno));
        ip_mreq membership {};
        membership.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        membership.imr_interface.s_addr = htonl(INADDR_ANY);
        // Not fatal: without the group, the bound socket still receives datagrams sent to this
        // port directly or by broadcast.
        if (setsockopt(socket.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            framework::log::record(
                Level::Warn, log_target, "Не удалось вступить в группу SSDP Bambu: {}", errno_text(errno));
        // Bounds each recvfrom to one second, so the listener can look at its stop flag and run
        // sweeps on a silent network.
        timeval timeout { .tv_sec = 1, .tv_usec = 0 };
        if (setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            return std::unexpected(errno_text(errno));
        return socket;
    }

}

Clock Clock::system()
{
    return {
        .monotonic = [] { return std::chrono::steady_clock::now(); },
        .wall_ms =
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
            },
    };
}

// The keys are written in every case; an absent optional becomes null rather than a missing key.
nlohmann::ordered_json to_json(SeenDto const& seen)
{
    nlohmann::ordered_json json;
    json["serial"] = seen.serial;
    json["modelCode"] = seen.model_code;
    json["modelName"] = seen.model_name;
    json["deviceName"] = seen.device_name ? nlohmann::ordered_json(*seen.device_name) : nullptr;
    json["host"] = seen.host;
    json["firmware"] = seen.firmware ? nlohmann::ordered_json(*seen.firmware) : nullptr;
    json["mode"] = ssdp::mode_name(seen.mode);
    json["bound"] = seen.bound ? nlohmann::ordered_json(*seen.bound) : nullptr;
    json["online"] = seen.online;
    json["lastSeenMs"] = seen.last_seen_ms;
    return json;
}

nlohmann::ordered_json to_json(std::vector<SeenDto> const& list)
{
    auto json = nlohmann::ordered_json::array();
    for (auto const& seen : list)
        json.push_back(to_json(seen));
    return json;
}

nlohmann::ordered_json to_json(DiscoverDto const& result)
{
    nlohmann::ordered_json json;
    json["devices"] = to_json(result.devices);
    json["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
    return json;
}

// Stores the notice under its serial and reports whether a reader of the list would see a
// difference. A repeated, identical announcement from an online printer only refreshes the times
// and returns false. The caller holds the lock of the table.
bool Presence::ingest(ssdp::Notice notice, Instant now, std::int64_t now_ms)
{
    auto found = m_seen.find(notice.serial);
    bool is_new = found == m_seen.end();
    if (is_new && m_seen.size() >= capacity) {
        // Logged once when the table fills up; tick arms the message again after it has evicted
        // something.
        if (!m_limit_logged) {
            framework::log::record(
                Level::Warn, log_target, "Достигнут предел в {} обнаруженных принтеров Bambu", capacity);
            m_limit_logged = true;
        }
        // Anyone on the network can announce serials; a full table that
        // refused newcomers would hide a real printer for a day. The entry
        // heard from least recently makes room, so one that announces itself
        // again always gets in.
        m_seen.erase(
            std::ranges::min_element(m_seen, {}, [](auto const& item) { return item.second.last_seen; }));
    }
    // is_new comes first, so found is not dereferenced for a new serial. The age test covers a
    // printer that was silent for more than 35 s but has not been swept yet: its return counts as
    // a change even though the online flag is still set.
    bool changed = is_new || found->second.notice.model_code != notice.model_code
        || found->second.notice.device_name != notice.device_name || found->second.notice.host != notice.host
        || found->second.notice.firmware != notice.firmware || found->second.notice.mode != notice.mode
        || found->second.notice.bound != notice.bound || !found->second.online
        || older_than(now, found->second.last_seen, online_window);
    // Copied beforehand because the notice itself is moved away within the same call that needs
    // the key.
    auto serial = notice.serial;
    m_seen.insert_or_assign(std::move(serial),
        Seen { .notice = std::move(notice), .last_seen = now, .last_seen_ms = now_ms, .online = true });
    return changed;
}

// Drops entries silent for more than a day first, then sets the online flag of those that remain.
// Returns true if an entry was dropped or a flag flipped, which is what makes the listener publish
// without a new notice.
bool Presence::tick(Instant now)
{
    auto before = m_seen.size();
    std::erase_if(
        m_seen, [now](auto const& item) { return older_than(now, item.second.last_seen, eviction_age); });
    bool changed = false;
    if (m_seen.size() != before) {
        m_limit_logged = false;
        changed = true;
    }
    for (auto& [serial, seen] : m_seen) {
        bool online = !older_than(now, seen.last_seen, online_window);
        if (online != seen.online) {
            seen.online = online;
            changed = true;
        }
    }
    return changed;
}

// Computes age and online state from `now` instead of relying on the stored flags, so a call
// between two sweeps is still accurate. An entry past the eviction age is left out even if tick
// has not removed it yet.
std::vector<SeenDto> Presence::snapshot(Instant now) const
{
    std::vector<SeenDto> list;
    for (auto const& [serial, seen] : m_seen) {
        if (older_than(now, seen.last_seen, eviction_age))
            continue;
        list.push_back({
            .serial = seen.notice.serial,
            .model_code = seen.notice.model_code,
            .model_name = catalog::model_name(seen.notice.model_code),
            .device_name = seen.notice.device_name,
            .host = ssdp::format_ipv4(seen.notice.host),
            .firmware = seen.notice.firmware,
            .mode = seen.notice.mode,
            .bound = seen.notice.bound,
            .online = !older_than(now, seen.last_seen, online_window),
            .last_seen_ms = seen.last_seen_ms,
        });
    }
    // The hash map has no stable order; sorting by serial keeps the list steady between calls.
    std::ranges::sort(list, {}, &SeenDto::serial);
    return list;
}

Discovery::Discovery(Options options)
    : m_options(std::move(options))
    , m_table(std::make_shared<Table>())
    , m_stop(std::make_shared<std::atomic<bool>>(false))
{
}

// Can be called repeatedly: it returns at once while the listener is marked as started or shortly
// after a failure. The lock is held to the end, so two concurrent calls cannot start two threads.
void Discovery::ensure_started(Publish publish)
{
    std::scoped_lock guard(m_listener_lock);
    if (m_listener.started)
        return;
    auto now = m_options.clock.monotonic();
    // After a failure at 0 s, a call at 4 s returns here and one at 10 s tries again. Until then
    // discover keeps reporting the error.
    if (m_listener.last_failure && now - *m_listener.last_failure < retry_gap)
        return;
    auto failed = [&](std::string const& text) {
        framework::log::record(Level::Warn, log_target, "Не удалось открыть слушатель SSDP Bambu: {}", text);
        m_listener.last_failure = now;
    };
    auto socket = open_socket(m_options.port);
    if (!socket) {
        failed(socket.error());
        return;
    }
    try {
        // The thread takes the socket and its own shares of the table, the stop flag and the
        // clock, so it does not refer to the Discovery object and may outlive it.
        std::thread thread([socket = std::move(*socket), publish = std::move(publish), table = m_table,
                               stop = m_stop, clock = m_options.clock]() {
            pthread_setname_np(pthread_self(), "bambu-ssdp");
            std::array<std::uint8_t, receive_buffer> buffer {};
            bool error_logged = false;
            auto last_sweep = clock.monotonic();
            while (!stop->load()) {
                sockaddr_in source {};
                socklen_t source_length = sizeof source;
                auto received = recvfrom(socket.fd, buffer.data(), buffer.size(), 0,
                    reinterpret_cast<sockaddr*>(&source), &source_length);
                std::optional<ssdp::Notice> notice;
                if (received < 0) {
                    auto error = errno;
                    // A receive timeout or an interrupted call is the normal idle case and is not
                    // logged.
                    bool quiet = error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
                    if (!quiet && !error_logged)
                        framework::log::record(
                            Level::Warn, log_target, "Ошибка приёма SSDP Bambu: {}", errno_text(error));
                    // A lasting error makes recvfrom return at once; the pause keeps the loop from
                    // spinning. Of a run of errors, only the first is logged.
                    if (!quiet)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                    error_logged = !quiet;
                } else {
                    error_logged = false;
                    std::optional<std::uint32_t> from;
                    // The sender address goes to the parser in host byte order; it stays empty for
                    // another address family.
                    if (source.sin_family == AF_INET)
                        from = ntohl(source.sin_addr.s_addr);
                    notice = ssdp::parse_notify(
                        std::span(buffer.data(), static_cast<std::size_t>(received)), from);
                }
                auto now = clock.monotonic();
                std::unique_lock lock(table->lock);
                bool changed = notice && table->presence.ingest(std::move(*notice), now, clock.wall_ms());
                // Without a change the table is swept about every 5 s, not on each datagram or
                // timeout. Leaving through continue releases the lock.
                if (!changed && now - last_sweep < sweep_gap)
                    continue;
                bool swept = table->presence.tick(now);
                last_sweep = now;
                if (changed || swept) {
                    auto list = table->presence.snapshot(now);
                    // Released before the callback runs, so the callback may call discover, which
                    // takes this same lock.
                    lock.unlock();
                    (*publish)(std::move(list));
                }
            }
        });
        thread.detach();
    } catch (std::system_error const& error) {
        failed(error.what());
        return;
    }
    m_listener.last_failure.reset();
    m_listener.started = true;
}

// Takes the table lock before the listener lock and holds both while it builds the answer.
// "bind_failed" stands for any failed start, whether of the socket or of the thread.
DiscoverDto Discovery::discover() const
{
    std::scoped_lock table_guard(m_table->lock);
    auto devices = m_table->presence.snapshot(m_options.clock.monotonic());
    std::scoped_lock listener_guard(m_listener_lock);
    DiscoverDto result { .devices = std::move(devices), .error = std::nullopt };
    if (m_listener.last_failure)
        result.error = "bind_failed";
    return result;
}

// Only sets the flag. The thread sees it on its next turn, usually within about a second, and
// closes the socket as it ends. Since `started` stays true, a later ensure_started does not open a
// new listener.
void Discovery::stop() { m_stop->store(true); }

}
