// The argument kinds of the application's commands: each names where its
// value comes from and takes it from a call with the framework's error texts.
// A row of the router lists its handler's kinds in parameter order.
#pragma once

#include "framework/core/args.hpp"
#include "framework/core/channel.hpp"
#include "framework/core/invoke.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::router {

// A JSON string under the key.
struct Text {
    std::string_view key;
    using Value = std::string;
    framework::Result<Value> take(framework::Invoke& call) const { return framework::args::text(call, key); }
};

// A whole, non-negative JSON number that fits in 64 bits.
struct U64 {
    std::string_view key;
    using Value = std::uint64_t;
    framework::Result<Value> take(framework::Invoke& call) const { return framework::args::u64(call, key); }
};

struct Boolean {
    std::string_view key;
    using Value = bool;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::boolean(call, key);
    }
};

// Absent or null gives none.
struct OptionalText {
    std::string_view key;
    using Value = std::optional<std::string>;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::optional_text(call, key);
    }
};

// A record read by its JSON reader (`from_json`).
template <typename T> struct Record {
    std::string_view key;
    using Value = T;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::record<T>(call, key);
    }
};

// A record read by the type's own reader, `T::from_json(Json const&) -> Result<T>`.
template <typename T> struct FromJson {
    std::string_view key;
    using Value = T;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::record<T>(call, key, T::from_json);
    }
};

// A channel the page created.
struct ChannelArg {
    std::string_view key;
    using Value = framework::Channel;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::channel(call, key);
    }
};

// The call's raw body (or a JSON array of byte values) and its headers.
struct Raw {
    using Value = framework::args::RawRequest;
    framework::Result<Value> take(framework::Invoke& call) const { return framework::args::raw(call); }
};

// Shared state registered by type; `field` names it in the error text.
template <typename T> struct State {
    std::string_view field;
    using Value = std::shared_ptr<T>;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        return framework::args::state<T>(call, field);
    }
};

// The application handle; always available.
struct App {
    using Value = framework::AppHandle;
    framework::Result<Value> take(framework::Invoke& call) const { return call.app(); }
};

}
