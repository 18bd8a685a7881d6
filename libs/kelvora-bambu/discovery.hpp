// Passive LAN discovery of Bambu Lab printers: a thread "bambu-ssdp" listens
// for SSDP NOTIFY datagrams on UDP 2021 (multicast 239.255.255.250), keeps
// the presence table by serial (when full, a new serial takes the place of
// the one heard from least recently) and publishes it after every change.
// It never sends anything.
// Threads: `ensure_started`, `discover` and `stop` from any thread; the
// publish callback runs on the listener thread. Lock order: Presence, then
// Listener.
#pragma once

#include "libs/kelvora-bambu/ssdp.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvora_bambu::bambu::discovery {

using Instant = std::chrono::steady_clock::time_point;

// The clocks of the table; tests replace them.
struct Clock {
    std::function<Instant()> monotonic;
    std::function<std::int64_t()> wall_ms; // milliseconds since the Unix epoch, UTC
    static Clock system();
};

inline constexpr std::uint16_t default_port = 2021;
inline constexpr std::size_t capacity = 256;
inline constexpr auto online_window = std::chrono::seconds(35);
inline constexpr auto eviction_age = std::chrono::seconds(86'400);
inline constexpr auto sweep_gap = std::chrono::seconds(5);
inline constexpr auto retry_gap = std::chrono::seconds(10);

struct SeenDto {
    std::string serial;
    std::string model_code;
    std::string model_name;
    std::optional<std::string> device_name;
    std::string host;
    std::optional<std::string> firmware;
    ssdp::Mode mode { ssdp::Mode::Unknown };
    std::optional<bool> bound;
    bool online { false };
    std::int64_t last_seen_ms { 0 };

    bool operator==(SeenDto const&) const = default;
};

nlohmann::ordered_json to_json(SeenDto const& seen);
nlohmann::ordered_json to_json(std::vector<SeenDto> const& list);

struct DiscoverDto {
    std::vector<SeenDto> devices;
    std::optional<std::string> error; // "bind_failed"
};

nlohmann::ordered_json to_json(DiscoverDto const& result);

using Publish = std::shared_ptr<std::function<void(std::vector<SeenDto>)>>;

class Presence {
public:
    // Whether the notice counts as a change.
    bool ingest(ssdp::Notice notice, Instant now, std::int64_t now_ms);
    // A sweep: evictions and online flags; whether anything changed.
    bool tick(Instant now);
    std::vector<SeenDto> snapshot(Instant now) const;

private:
    struct Seen {
        ssdp::Notice notice;
        Instant last_seen;
        std::int64_t last_seen_ms { 0 };
        bool online { true };
    };
    std::unordered_map<std::string, Seen> m_seen;
    bool m_limit_logged { false };
};

struct Options {
    std::uint16_t port { default_port };
    Clock clock { Clock::system() };
};

class Discovery {
public:
    explicit Discovery(Options options = {});
    Discovery(Discovery const&) = delete;
    Discovery& operator=(Discovery const&) = delete;

    void ensure_started(Publish publish);
    DiscoverDto discover() const;
    void stop();

private:
    struct Listener {
        bool started { false };
        std::optional<Instant> last_failure;
    };

    // The table and its lock, shared with the listener thread.
    struct Table {
        std::mutex lock;
        Presence presence;
    };

    Options m_options;
    std::shared_ptr<Table> m_table;
    std::shared_ptr<std::atomic<bool>> m_stop;
    mutable std::mutex m_listener_lock;
    Listener m_listener;
};

}
