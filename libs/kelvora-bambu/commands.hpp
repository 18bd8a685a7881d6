// Command messages of a Bambu Lab printer, their sequence ids and the
// matching of the printer's answers to the commands that wait for them.
// PendingCommands: any thread, one lock held only for a lookup or change.
#pragma once

#include "libs/kelvora-bambu/driver.hpp"

#include "framework/core/clock.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvora_bambu::bambu::commands {

using Json = nlohmann::json;

std::string_view wire_name(driver::Command command); // "pause", "resume", "stop"

// {"print":{"command":…,"param":"","sequence_id":"<id>"}}
nlohmann::ordered_json encode(driver::Command command, std::uint64_t sequence_id);
// {"pushing":{"command":"pushall","sequence_id":"0"}}
nlohmann::ordered_json pushall();

struct Reply {
    std::string command;
    std::string result;
    std::string reason;
    std::uint64_t sequence_id { 0 };

    bool is_verification_failure() const;
    // Success, or Rejected with the reason (the result when there is none).
    driver::Outcome outcome() const;
};

std::optional<Reply> reply(Json const& report);

using ReplyChannel
    = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, driver::Outcome)>;

struct Entry {
    std::string wire_name;
    std::shared_ptr<ReplyChannel> reply;
};

inline constexpr auto reply_wait = std::chrono::seconds(10);

class PendingCommands {
public:
    // `clock`: what reply waits are measured on.
    explicit PendingCommands(framework::Clock const& clock = framework::steady_clock())
        : m_clock(clock)
    {
    }

    // A new entry for `sequence_id` (replacing and closing an older one) and
    // the channel its answer arrives on.
    std::shared_ptr<ReplyChannel> enlist(std::uint64_t sequence_id, driver::Command command);
    std::optional<Entry> take_matching(Reply const& reply);
    void forget_now(std::uint64_t sequence_id);
    std::vector<std::pair<std::uint64_t, std::string>> waiting_for() const;

    // The answer, NotConfirmed after `limit`, or Unreachable when the entry
    // is closed first; the entry is then forgotten.
    framework::Task<driver::Outcome> await_reply(std::shared_ptr<ReplyChannel> channel,
        std::uint64_t sequence_id, std::chrono::steady_clock::duration limit = reply_wait);

private:
    framework::Clock const& m_clock;
    mutable std::mutex m_lock;
    std::map<std::uint64_t, Entry> m_entries;
};

}
