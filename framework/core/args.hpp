// Taking a command's arguments from a call, with the framework's error texts.
// Each reader names the key it reads; the first failure is the call's answer.
#pragma once

#include "framework/core/channel.hpp"
#include "framework/core/headers.hpp"
#include "framework/core/invoke.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework::args {

// "invalid args `<key>` for command `<command>`: <message>"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);
// "Command <command> not found"
std::string command_not_found(std::string_view command);

// The JSON value under `key`: an error for a bytes body or an absent key.
Result<Json const*> value(Invoke const& call, std::string_view key);
// The same, but none for an absent key or `null`.
Result<Json const*> optional_value(Invoke const& call, std::string_view key);

Result<std::string> text(Invoke const& call, std::string_view key);
Result<std::uint64_t> u64(Invoke const& call, std::string_view key);
Result<bool> boolean(Invoke const& call, std::string_view key);
Result<std::optional<std::string>> optional_text(Invoke const& call, std::string_view key);
Result<Channel> channel(Invoke const& call, std::string_view key);

// A record read by `read(Json const&) -> Result<T>`; its error text becomes the message.
template <typename T, typename Reader>
Result<T> record(Invoke const& call, std::string_view key, Reader&& read)
{
    auto json = TRY(value(call, key));
    auto parsed = read(*json);
    if (!parsed)
        return std::unexpected(invalid_args(key, call.command(), parsed.error()));
    return std::move(*parsed);
}

namespace detail {
    // The message of a JSON conversion exception, without its library prefix.
    std::string json_error_message(char const* what);
}

// A record read by its nlohmann `from_json`.
template <typename T> Result<T> record(Invoke const& call, std::string_view key)
{
    return record<T>(call, key, [](Json const& json) -> Result<T> {
        try {
            return json.get<T>();
        } catch (Json::exception const& error) {
            return std::unexpected(detail::json_error_message(error.what()));
        }
    });
}

// The raw body and headers of the call; a JSON body that is an array of
// byte values is accepted in place of raw bytes.
struct RawRequest {
    Bytes body;
    Headers headers;
};
Result<RawRequest> raw(Invoke& call);

// "state not managed for field `<field>` on command `<command>`. …"
std::string state_not_managed(std::string_view field, std::string_view command);

template <typename T> Result<std::shared_ptr<T>> state(Invoke const& call, std::string_view field)
{
    auto value = call.app().try_state<T>();
    if (!value)
        return std::unexpected(state_not_managed(field, call.command()));
    return value;
}

}
