/*
 * Builds the JSON for printer commands and pairs the printer's answers with the callers that wait
 * for them. A caller enlists a sequence id, sends the encoded command under that id and awaits the
 * channel it was given. A report goes through reply() and then take_matching, which hands over the
 * waiting entry and its channel. Enlisting has to come before sending, or a quick answer finds no
 * entry. The lock in PendingCommands guards the map alone and is not held while a caller waits.
 */
#include "libs/kelvora-bambu/commands.hpp"

#include "libs/kelvora-bambu/race.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>

namespace kelvora_bambu::bambu::commands {

namespace {

    // Folds ASCII letters only, independent of the locale; other bytes pass unchanged.
    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
    }

    // Accepts an id as a JSON number or as decimal text, since encode writes it as text: 7, "7"
    // and "+7" all give 7. Negative numbers, fractions, empty text and text with any other
    // character give nullopt.
    std::optional<std::uint64_t> sequence_id_of(Json const& value)
    {
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>();
        if (value.is_number_integer()) {
            auto signed_value = value.get<std::int64_t>();
            return signed_value < 0 ? std::nullopt
                                    : std::optional<std::uint64_t>(static_cast<std::uint64_t>(signed_value));
        }
        if (!value.is_string())
            return std::nullopt;
        std::string_view text = value.get_ref<std::string const&>();
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
        std::uint64_t number = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
            // far, a final 5 gives exactly UINT64_MAX and passes, while a final 6 is refused.
            if (number > (UINT64_MAX - digit) / 10)
                return std::nullopt;
            number = number * 10 + digit;
        }
        return number;
    }

    // A missing member and one that is not a string both give empty text.
    std::string string_member(Json const& object, char const* name)
    {
        auto found = object.find(name);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

}

}

namespace kelvora_bambu::driver {

std::string_view command_name(Command command)
{
    switch (command) {
    case Command::Pause:
        return "Pause";
    case Command::Resume:
        return "Resume";
    case Command::Cancel:
        break;
    }
    // Reached for Cancel and also for a value outside the enum, so the function returns a name in
    // every case.
    return "Cancel";
}

}

namespace kelvora_bambu::bambu::commands {

std::string_view wire_name(driver::Command command)
{
    switch (command) {
    case driver::Command::Pause:
        return "pause";
    case driver::Command::Resume:
        return "resume";
    case driver::Command::Cancel:
        break;
    }
    return "stop";
}

nlohmann::ordered_json encode(driver::Command command, std::uint64_t sequence_id)
{
    nlohmann::ordered_json print;
    print["command"] = wire_name(command);
    print["param"] = "";
    // The id travels as decimal text; sequence_id_of turns it back into a number when the answer
    // comes.
    print["sequence_id"] = std::to_string(sequence_id);
    nlohmann::ordered_json message;
    message["print"] = std::move(print);
    return message;
}

nlohmann::ordered_json pushall()
{
    nlohmann::ordered_json pushing;
    pushing["command"] = "pushall";
    pushing["sequence_id"] = "0";
    nlohmann::ordered_json message;
    message["pushing"] = std::move(pushing);
    return message;
}

bool Reply::is_verification_failure() const
{
    // Looks at the reason alone, on a lowered copy, so the case the printer uses does not matter.
    std::string lowered(reason);
    std::ranges::transform(lowered, lowered.begin(), lower);
    return lowered.find("verification failed") != std::string::npos;
}

driver::Outcome Reply::outcome() const
{
    if (equal_ignoring_case(result, "success"))
        return {};
    // With result "FAIL" and no reason the caller gets Rejected "FAIL"; with a reason, the reason
    // replaces it.
    return std::unexpected(driver::Rejected { reason.empty() ? result : reason });
}

// Treats a report as an answer only if its "print" object has a text result and a readable
// sequence id; ordinary status reports give nullopt. A missing command is let through as empty
// text, which then matches no entry, because no wire name is empty.
std::optional<Reply> reply(Json const& report)
{
    if (!report.is_object())
        return std::nullopt;
    auto print = report.find("print");
    if (print == report.end() || !print->is_object())
        return std::nullopt;
    auto result = print->find("result");
    if (result == print->end() || !result->is_string())
        return std::nullopt;
    auto sequence = print->find("sequence_id");
    if (sequence == print->end())
        return std::nullopt;
    auto id = sequence_id_of(*sequence);
    if (!id)
        return std::nullopt;
    return Reply { .command = string_member(*print, "command"),
        .result = result->get<std::string>(),
        .reason = string_member(*print, "reason"),
        .sequence_id = *id };
}

std::shared_ptr<ReplyChannel> PendingCommands::enlist(std::uint64_t sequence_id, driver::Command command)
{
    // Room for one outcome lets an answer be stored before await_reply has begun to receive.
    auto channel = std::make_shared<ReplyChannel>(framework::runtime::io().get_executor(), 1);
    std::scoped_lock guard(m_lock);
    auto [slot, added] = m_entries.try_emplace(sequence_id);
    // Closing the replaced channel wakes its waiter with an error, which receive reports as
    // Unreachable; otherwise that waiter would sit until its limit.
    if (!added)
        slot->second.reply->close();
    slot->second = Entry { .wire_name = std::string(wire_name(command)), .reply = channel };
    return channel;
}

std::optional<Entry> PendingCommands::take_matching(Reply const& reply)
{
    std::scoped_lock guard(m_lock);
    auto found = m_entries.find(reply.sequence_id);
    // Both id and command have to agree. If id 7 waits for "pause" and an answer for 7 names
    // "resume", the entry stays and goes on waiting.
    if (found == m_entries.end() || !equal_ignoring_case(found->second.wire_name, reply.command))
        return std::nullopt;
    auto entry = std::move(found->second);
    // Removed under the same lock that found it, so a duplicate answer finds nothing.
    m_entries.erase(found);
    return entry;
}

void PendingCommands::forget_now(std::uint64_t sequence_id)
{
    std::scoped_lock guard(m_lock);
    auto found = m_entries.find(sequence_id);
    if (found == m_entries.end())
        return;
    found->second.reply->close();
    m_entries.erase(found);
}

// Copies the list under the lock, in ascending order of id because the map is sorted.
std::vector<std::pair<std::uint64_t, std::string>> PendingCommands::waiting_for() const
{
    std::scoped_lock guard(m_lock);
    std::vector<std::pair<std::uint64_t, std::string>> list;
    for (auto const& [id, entry] : m_entries)
        list.emplace_back(id, entry.wire_name);
    return list;
}

namespace {

    framework::Task<driver::Outcome> receive(std::shared_ptr<ReplyChannel> channel)
    {
        auto [error, outcome]
            = co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        // An error here means the channel was closed without an outcome, by forget_now or by a
        // newer entry with the same id.
        if (error)
            co_return std::unexpected(driver::Unreachable { "сессия с принтером закрылась" });
        co_return outcome;
    }

}

framework::Task<driver::Outcome> PendingCommands::await_reply(std::shared_ptr<ReplyChannel> channel,
    std::uint64_t sequence_id, std::chrono::steady_clock::duration limit)
{
    auto work = receive(std::move(channel));
    auto answered = co_await within(std::move(work), limit, m_clock);
    // Clears the entry when the wait timed out, so a late answer finds nothing. After an answer,
    // take_matching has already removed it and this does nothing.
    forget_now(sequence_id);
    if (!answered)
        co_return std::unexpected(driver::NotConfirmed {});
    co_return std::move(*answered);
}

}
