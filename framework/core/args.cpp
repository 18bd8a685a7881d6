/*
 * Reads typed arguments out of a call's JSON or bytes body and words the errors. The typed readers
 * first locate the value through the required or the optional lookup, then check its JSON type
 * before converting, so a mismatch becomes an error text and not an exception. Failures are
 * wrapped with the key and the command name. The raw reader skips the lookup and takes the whole
 * body.
 */
#include "framework/core/args.hpp"

#include <fmt/format.h>

namespace framework::args {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string command_not_found(std::string_view command)
{
    return fmt::format("Command {} not found", command);
}

std::string state_not_managed(std::string_view field, std::string_view command)
{
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before "
                       "using this command",
        field, command);
}

// How a JSON value is named in a type error. String contents are left out:
// arguments may be secrets.
static std::string describe(Json const& value)
{
    // Parsed JSON holds non-negative integers as unsigned and negative ones as signed; both are
    // named `integer`.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
        return "string";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// A 7 where text is wanted gives "invalid type: integer `7`, expected a string".
static std::string type_error(Json const& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// A null pointer is a success and means no value: the body is not an object, the key is absent, or
// it holds `null`. Otherwise the pointer leads into the call's own JSON, so it must not be used
// after the call's body is gone.
Result<Json const*> optional_value(Invoke const& call, std::string_view key)
{
    if (call.is_bytes()) {
        return std::unexpected(invalid_args(key, call.command(),
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                call.command(), key)));
    }
    auto const& body = call.json();
    if (!body.is_object())
        return nullptr;
    auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Unlike optional_value(), this treats an explicit `null` as present: for `{"id": null}` it
// returns a pointer to that null, and text() then fails with "invalid type: null, expected a
// string".
Result<Json const*> value(Invoke const& call, std::string_view key)
{
    if (!call.is_bytes()) {
        auto const& body = call.json();
        if (!body.is_object() || !body.contains(key)) {
            return std::unexpected(invalid_args(
                key, call.command(), fmt::format("command {} missing required key {}", call.command(), key)));
        }
        // On a const object, operator[] with an absent key is undefined behaviour, so the
        // contains() check above has to come first.
        return &body[std::string(key)];
    }
    // Reached only with a bytes body, for which optional_value() returns its error.
    return optional_value(call, key);
}

Result<std::string> text(Invoke const& call, std::string_view key)
{
    auto json = TRY(value(call, key));
    if (!json->is_string())
        return std::unexpected(invalid_args(key, call.command(), type_error(*json, "a string")));
    return json->get<std::string>();
}

Result<std::uint64_t> u64(Invoke const& call, std::string_view key)
{
    auto json = TRY(value(call, key));
    // This test must precede the next one, because is_number_integer() is also true for unsigned
    // values. In parsed JSON only negatives are left for the second: -1 gives "invalid value:
    // integer `-1`, expected u64", while 1.5 ends in the type error below.
    if (json->is_number_unsigned())
        return json->get<std::uint64_t>();
    if (json->is_number_integer()) {
        return std::unexpected(invalid_args(key, call.command(),
            fmt::format("invalid value: integer `{}`, expected u64", json->get<std::int64_t>())));
    }
    return std::unexpected(invalid_args(key, call.command(), type_error(*json, "u64")));
}

Result<bool> boolean(Invoke const& call, std::string_view key)
{
    auto json = TRY(value(call, key));
    if (!json->is_boolean())
        return std::unexpected(invalid_args(key, call.command(), type_error(*json, "a boolean")));
    return json->get<bool>();
}

Result<std::optional<std::string>> optional_text(Invoke const& call, std::string_view key)
{
    auto json = TRY(optional_value(call, key));
    // Absent and `null` both become an empty optional; a value of another type is still an error.
    if (!json)
        return std::optional<std::string> {};
    if (!json->is_string())
        return std::unexpected(invalid_args(key, call.command(), type_error(*json, "a string")));
    return json->get<std::string>();
}

Result<Channel> channel(Invoke const& call, std::string_view key)
{
    auto json = TRY(value(call, key));
    auto channel = Channel::from_json(call.app(), call.window_label(), *json);
    if (!channel)
        return std::unexpected(invalid_args(key, call.command(), channel.error()));
    return std::move(*channel);
}

Result<RawRequest> raw(Invoke& call)
{
    RawRequest request { .body = {}, .headers = call.headers() };
    if (call.is_bytes()) {
        // Takes the bytes out of the call, which is why `call` is not const here; read them from
        // the request afterwards.
        request.body = call.take_bytes();
        return request;
    }
    auto const& body = call.json();
    auto bytes = bytes_of_array(body);
    if (!bytes) {
        // The error is a pointer to the offending value: the body itself or one of its elements.
        // The address comparison tells them apart, so `body` must stay a reference. An object as
        // body gives "invalid type: map, expected a sequence of bytes".
        auto const* bad = bytes.error();
        return std::unexpected(invalid_args(
            "body", call.command(), type_error(*bad, bad == &body ? "a sequence of bytes" : "u8")));
    }
    request.body.assign(bytes->begin(), bytes->end());
    return request;
}

namespace detail {

    std::string json_error_message(char const* what)
    {
        std::string_view text = what;
        if (text.starts_with("[json.exception.")) {
            // For "[json.exception.type_error.302] type must be string" the text from "type must"
            // on is kept; the 2 skips the bracket and the space. A message without the prefix
            // passes unchanged.
            auto end = text.find("] ");
            if (end != std::string_view::npos)
                text.remove_prefix(end + 2);
        }
        return std::string(text);
    }

}

}
