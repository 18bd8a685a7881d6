// One command call from a page: its key, body, headers, caller and the
// responder that answers it exactly once.
//
// Threads: an Invoke is delivered on the main thread. It may be moved to any
// thread and answered there; the answer is carried back to the main thread by
// the web view layer. An Invoke dropped without an answer answers itself with
// an error, so a page never waits forever.
#pragma once

#include "framework/core/app_handle.hpp"
#include "framework/core/headers.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"
#include "framework/core/scope.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace framework {

// What a call is answered with: a JSON value, JSON text already written
// (where member order matters; kept in `bytes`), raw bytes, or an error text.
struct Reply {
    enum class Kind { Json, JsonText, Bytes, Error };
    Kind kind { Kind::Json };
    Json json;
    Bytes bytes;
    std::string error;

    static Reply of_json(Json value) { return Reply { Kind::Json, std::move(value), {}, {} }; }
    static Reply of_json_text(std::string const& text)
    {
        return Reply { Kind::JsonText, {}, Bytes(text.begin(), text.end()), {} };
    }
    static Reply of_bytes(Bytes value) { return Reply { Kind::Bytes, {}, std::move(value), {} }; }
    static Reply of_error(std::string text) { return Reply { Kind::Error, {}, {}, std::move(text) }; }
};

using ReplySink = std::function<void(Reply)>;

class Responder;

namespace detail {
    template <typename T> inline constexpr bool is_optional = false;
    template <typename T> inline constexpr bool is_optional<std::optional<T>> = true;
}

class Invoke {
public:
    struct Caller {
        std::string window_label;
        std::string webview_label;
    };

    using Body = std::variant<Json, Bytes>;

    // `sink` receives the one reply, on the thread that answers.
    Invoke(AppHandle app, std::string command, Body body, Headers headers, Caller caller,
        std::optional<CommandScope> scope, ReplySink sink);
    Invoke(Invoke&&) noexcept;
    Invoke& operator=(Invoke&&) noexcept;
    ~Invoke();

    // The command key: a bare name, or `plugin:<plugin>|<command>`.
    std::string const& command() const { return m_command; }
    // `<plugin>` of a plugin key, empty for a bare name.
    std::string_view plugin() const;
    // The command name without the plugin prefix.
    std::string_view name() const;

    bool is_bytes() const { return std::holds_alternative<Bytes>(m_body); }
    // The JSON body (an object of named arguments); null for a bytes body.
    Json const& json() const;
    // Moves the JSON body out, leaving null; null for a bytes body.
    Json take_json();
    // The raw body; empty for a JSON body.
    Bytes const& bytes() const;
    Bytes take_bytes();

    Headers const& headers() const { return m_headers; }
    Caller const& caller() const { return m_caller; }
    std::string const& window_label() const { return m_caller.window_label; }
    // The scope of the grant entry that let this call through, if it has one.
    std::optional<CommandScope> const& scope() const { return m_scope; }
    AppHandle const& app() const { return m_app; }

    // Answer the call; only the first answer counts.
    void resolve(Json value);
    void resolve_bytes(Bytes bytes);
    // Answers with JSON text as it stands (the caller wrote valid JSON).
    void resolve_json_text(std::string const& text);
    void reject(std::string error);
    bool answered() const;

    // Answers with a handler's result: errors reject, Bytes resolve raw,
    // void and empty optionals resolve `null`, anything else its JSON form.
    template <typename T> void answer(Result<T>&& result)
    {
        if (!result) {
            reject(std::move(result.error()));
        } else if constexpr (std::is_void_v<T>) {
            resolve(nullptr);
        } else if constexpr (detail::is_optional<T>) {
            if (*result)
                resolve(Json(std::move(**result)));
            else
                resolve(nullptr);
        } else if constexpr (std::is_same_v<T, Bytes>) {
            resolve_bytes(std::move(*result));
        } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
            resolve_json_text(result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        } else {
            resolve(Json(std::move(*result)));
        }
    }

private:
    AppHandle m_app;
    std::string m_command;
    Body m_body;
    Headers m_headers;
    Caller m_caller;
    std::optional<CommandScope> m_scope;
    std::shared_ptr<Responder> m_responder;
};

}
