/*
 * Carries one command call and passes at most one answer to its sink. The resolve methods and
 * reject each build a Reply and hand it to the shared Responder, whose mutex picks the winner when
 * several threads answer; if nobody did, its destructor sends an error. A moved-from Invoke has no
 * Responder, so answering it does nothing and answered() is true.
 */
#include "framework/core/invoke.hpp"

#include <fmt/format.h>
#include <mutex>
#include <utility>

namespace framework {

// Shared by an Invoke and its moved-to copies; the sink fires once.
class Responder {
public:
    Responder(std::string command, ReplySink sink)
        : m_command(std::move(command))
        , m_sink(std::move(sink))
    {
    }

    ~Responder()
    {
        // Runs when the last owner lets go, so the flag is read without the mutex, which send
        // takes itself.
        if (!m_answered)
            send(Reply::of_error(fmt::format("command {} ended without an answer", m_command)));
    }

    void send(Reply reply)
    {
        // The sink is moved out under the lock but called after its release, so a sink that asks
        // answered() or sends again does not block on the mutex its own thread holds.
        ReplySink sink;
        {
            std::lock_guard lock(m_mutex);
            if (m_answered)
                return;
            m_answered = true;
            sink = std::move(m_sink);
        }
        if (sink)
            sink(std::move(reply));
    }

    bool answered() const
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    mutable std::mutex m_mutex;
    bool m_answered { false };
    std::string m_command;
    ReplySink m_sink;
};

// The Responder copies m_command, not the parameter, which has been moved from by then; this
// relies on m_command being declared before m_responder.
Invoke::Invoke(AppHandle app, std::string command, Body body, Headers headers, Caller caller,
    std::optional<CommandScope> scope, ReplySink sink)
    : m_app(std::move(app))
    , m_command(std::move(command))
    , m_body(std::move(body))
    , m_headers(std::move(headers))
    , m_caller(std::move(caller))
    , m_scope(std::move(scope))
    , m_responder(std::make_shared<Responder>(m_command, std::move(sink)))
{
}

Invoke::Invoke(Invoke&&) noexcept = default;
// Assigning over an unanswered call lets go of its Responder, and if that was the last owner, the
// old call is answered with an error.
Invoke& Invoke::operator=(Invoke&&) noexcept = default;
Invoke::~Invoke() = default;

static constexpr std::string_view plugin_prefix = "plugin:";

// "plugin:fs|read" gives "fs", while "plugin:fs" has no bar and gives an empty view. The view
// points into m_command.
std::string_view Invoke::plugin() const
{
    std::string_view key = m_command;
    if (!key.starts_with(plugin_prefix))
        return {};
    key.remove_prefix(plugin_prefix.size());
    auto bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view {} : key.substr(0, bar);
}

// "plugin:fs|read" gives "read". A key for which plugin() is empty comes back whole, so
// "plugin:|read" keeps its prefix.
std::string_view Invoke::name() const
{
    std::string_view key = m_command;
    if (plugin().empty())
        return key;
    return key.substr(key.find('|') + 1);
}

Json const& Invoke::json() const
{
    // Static, so the returned reference outlives the call.
    static Json const null_value;
    auto const* json = std::get_if<Json>(&m_body);
    return json ? *json : null_value;
}

Json Invoke::take_json()
{
    auto* json = std::get_if<Json>(&m_body);
    return json ? std::exchange(*json, nullptr) : Json();
}

Bytes const& Invoke::bytes() const
{
    static Bytes const empty;
    auto const* bytes = std::get_if<Bytes>(&m_body);
    return bytes ? *bytes : empty;
}

Bytes Invoke::take_bytes()
{
    auto* bytes = std::get_if<Bytes>(&m_body);
    return bytes ? std::move(*bytes) : Bytes {};
}

void Invoke::resolve(Json value)
{
    if (m_responder)
        m_responder->send(Reply::of_json(std::move(value)));
}

void Invoke::resolve_bytes(Bytes bytes)
{
    if (m_responder)
        m_responder->send(Reply::of_bytes(std::move(bytes)));
}

void Invoke::resolve_json_text(std::string const& text)
{
    if (m_responder)
        m_responder->send(Reply::of_json_text(text));
}

void Invoke::reject(std::string error)
{
    if (m_responder)
        m_responder->send(Reply::of_error(std::move(error)));
}

bool Invoke::answered() const { return !m_responder || m_responder->answered(); }

}
