/*
 * Turns the plugin's value types into JSON and reads stored registration text back into a state.
 * Reading runs in two passes: a SAX walk that builds nothing refuses duplicate keys and deep
 * nesting, then a normal parse builds the tree, from which the members are taken with type checks.
 * Failures come back as text in std::expected and the first one ends the read, so a half-filled
 * state is never returned. Writing goes through to_json overloads on ordered_json, where the order
 * of the assignments is the order of the output.
 */
#include "plugins/vpn/config/config.hpp"

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace kelvora::vpn::config {

namespace {

    using Json = nlohmann::json;
    using Ordered = nlohmann::ordered_json;

    // Rejects a key given twice in one object; builds nothing.
    class DuplicateCheck : public nlohmann::json_sax<Json> {
    public:
        // Scalars cannot break either rule; returning true tells the parser to go on, and false
        // from a callback ends the parse.
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, string_t const&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return open(true); }
        bool end_object() override { return close(); }
        bool start_array(std::size_t) override { return open(false); }
        bool end_array() override { return close(); }
        bool key(string_t& name) override
        {
            // Names are compared within the innermost open object: {"a":1,"b":{"a":2}} passes
            // because the inner object has its own set, while {"a":1,"a":2} stops at the second a.
            // An object is always on top here, since the parser reports keys only inside one.
            if (!m_levels.back().keys.insert(name).second) {
                error = fmt::format("duplicate field `{}`", name);
                return false;
            }
            return true;
        }
        bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& ex) override
        {
            error = ex.what();
            return false;
        }

        std::string error;

    private:
        struct Level {
            bool object;
            std::set<std::string> keys;
        };
        bool open(bool object)
        {
            // Tested before the push, so at most max_json_depth levels are ever open; arrays and
            // objects both count.
            if (m_levels.size() >= framework::max_json_depth) {
                error = "nesting too deep";
                return false;
            }
            m_levels.push_back({ object, {} });
            return true;
        }
        bool close()
        {
            m_levels.pop_back();
            return true;
        }
        std::vector<Level> m_levels;
    };

    // Reads the members of one object by the rules of the plugin's types.
    class Members {
    public:
        // Keeps only a reference, so the object must outlive the reader. Callers check is_object
        // first: on another type find gives end() and each member would look absent.
        explicit Members(Json const& object)
            : m_object(object)
        {
        }

        // An absent key gives nullopt, leaving it to the caller to decide whether that is an
        // error. With nullable false an explicit null is a type error, not an absence.
        std::expected<std::optional<std::string>, std::string> text(char const* key, bool nullable) const
        {
            auto value = m_object.find(key);
            if (value == m_object.end() || (nullable && value->is_null()))
                return std::nullopt;
            if (!value->is_string())
                return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
            return value->get<std::string>();
        }

        std::expected<std::optional<bool>, std::string> boolean(char const* key) const
        {
            auto value = m_object.find(key);
            if (value == m_object.end())
                return std::nullopt;
            if (!value->is_boolean())
                return std::unexpected(fmt::format("invalid type for `{}`: expected a boolean", key));
            return value->get<bool>();
        }

        std::expected<std::optional<std::vector<std::string>>, std::string> texts(char const* key) const
        {
            auto value = m_object.find(key);
            if (value == m_object.end())
                return std::nullopt;
            if (!value->is_array())
                return std::unexpected(fmt::format("invalid type for `{}`: expected a sequence", key));
            // An empty array yields an empty vector, which stays distinct from nullopt for an
            // absent key; a single item that is not a string fails the whole list.
            std::vector<std::string> out;
            for (auto const& item : *value) {
                if (!item.is_string())
                    return std::unexpected(fmt::format("invalid type in `{}`: expected a string", key));
                out.push_back(item.get<std::string>());
            }
            return out;
        }

    private:
        Json const& m_object;
    };

    std::string missing(char const* key) { return fmt::format("missing field `{}`", key); }

    std::expected<ServerConfig, std::string> read_server_config(Json const& json)
    {
        if (!json.is_object())
            return std::unexpected(std::string("invalid type for `server_config`: expected an object"));
        Members members(json);
        // The types of these members are checked before any absence is reported: with
        // server_endpoint missing and address set to 5, the error is about address.
        auto endpoint = TRY(members.text("server_endpoint", false));
        auto pubkey = TRY(members.text("server_pubkey", false));
        auto allowed = TRY(members.texts("allowed_ips"));
        auto fallback = TRY(members.boolean("legacy_route_fallback"));
        auto address = TRY(members.text("address", false));
        auto dns = TRY(members.text("dns", true));
        auto mtu = json.find("mtu");
        if (!endpoint)
            return std::unexpected(missing("server_endpoint"));
        if (!pubkey)
            return std::unexpected(missing("server_pubkey"));
        if (!allowed)
            return std::unexpected(missing("allowed_ips"));
        if (!address)
            return std::unexpected(missing("address"));
        ServerConfig config;
        config.server_endpoint = std::move(*endpoint);
        config.server_pubkey = std::move(*pubkey);
        config.allowed_ips = std::move(*allowed);
        config.legacy_route_fallback = fallback.value_or(false);
        config.address = std::move(*address);
        config.dns = std::move(dns);
        if (mtu != json.end()) {
            // The order matters: get runs only on an unsigned number. 65535 is accepted, while
            // 65536, -1, 1280.0 and null are refused; an absent mtu skips this block and keeps the
            // default 1280.
            if (!mtu->is_number_unsigned() || mtu->get<std::uint64_t>() > 0xFFFF)
                return std::unexpected(std::string("invalid value for `mtu`: expected a u16"));
            config.mtu = static_cast<std::uint16_t>(mtu->get<std::uint64_t>());
        }
        return config;
    }

    void optional_text(Ordered& out, char const* key, std::optional<std::string> const& value)
    {
        if (value)
            out[key] = *value;
        else
            out[key] = nullptr;
    }

}

std::string VpnError::text() const
{
    // With no default case, compilers that warn about unhandled enumerators can point at a kind
    // added later; the return after the switch serves values outside the enum.
    switch (m_kind) {
    case Kind::NotRegistered:
        return "Not registered";
    case Kind::PublicKeyMismatch:
        return "Public key mismatch";
    case Kind::ConnectionFailed:
        return fmt::format("Connection failed: {}", m_detail);
    case Kind::NetworkError:
        return fmt::format("Network error: {}", m_detail);
    case Kind::AuthRequired:
        return "Auth required";
    case Kind::PlatformNotSupported:
        return "Platform not supported";
    }
    return {};
}

void to_json(Ordered& out, ServerConfig const& config)
{
    out = Ordered::object();
    out["server_endpoint"] = config.server_endpoint;
    out["server_pubkey"] = config.server_pubkey;
    out["allowed_ips"] = config.allowed_ips;
    out["legacy_route_fallback"] = config.legacy_route_fallback;
    out["address"] = config.address;
    optional_text(out, "dns", config.dns);
    out["mtu"] = config.mtu;
}

// private_key has no line here, so a state read with one and written again loses it.
void to_json(Ordered& out, RegistrationState const& state)
{
    out = Ordered::object();
    out["active_allowed_ips"] = state.active_allowed_ips;
    out["is_registered"] = state.is_registered;
    optional_text(out, "registered_at", state.registered_at);
    optional_text(out, "pc_name", state.pc_name);
    optional_text(out, "mac_address", state.mac_address);
    optional_text(out, "public_key", state.public_key);
    if (state.server_config)
        out["server_config"] = *state.server_config;
    else
        out["server_config"] = nullptr;
}

void to_json(Ordered& out, VPNStatus const& status)
{
    // Kinds without data become a bare string, and Error becomes an object: message "timeout"
    // gives {"Error":{"message":"timeout"}}. Readers have to accept both shapes.
    switch (status.kind) {
    case VPNStatus::Kind::Disconnected:
        out = "Disconnected";
        return;
    case VPNStatus::Kind::Connecting:
        out = "Connecting";
        return;
    case VPNStatus::Kind::Connected:
        out = "Connected";
        return;
    case VPNStatus::Kind::Disconnecting:
        out = "Disconnecting";
        return;
    case VPNStatus::Kind::Error:
        out = { { "Error", { { "message", status.message } } } };
        return;
    }
}

void to_json(Ordered& out, RuntimeStatus const& status)
{
    out = Ordered::object();
    out["interface"] = status.interface;
    out["handshake_age_sec"] = status.handshake_age_sec;
    out["rx_bytes"] = status.rx_bytes;
    out["tx_bytes"] = status.tx_bytes;
    out["endpoint"] = status.endpoint;
    // Unlike the optional members of the other types, raw is omitted when unset and not written as
    // null.
    if (status.raw)
        out["raw"] = *status.raw;
}

void to_json(Ordered& out, KeySyncStatus const& status)
{
    out = Ordered::object();
    out["in_sync"] = status.in_sync;
    optional_text(out, "local_key", status.local_key);
    optional_text(out, "server_key", status.server_key);
}

// dump throws on a string that is not valid UTF-8, so this can fail by exception although the
// readers report errors by value.
std::string to_pretty_json(RegistrationState const& state) { return Ordered(state).dump(2); }

std::expected<Json, std::string> parse_strict(std::string_view text)
{
    DuplicateCheck check;
    // This pass must come first, because a tree keeps just one value per key and a repeat could no
    // longer be seen. The final false makes it stop after the first value without looking at what
    // follows.
    if (!Json::sax_parse(text, &check, Json::input_format_t::json, false))
        return std::unexpected(check.error.empty() ? std::string("invalid JSON") : check.error);
    auto parsed = framework::parse_json(text);
    if (!parsed)
        return std::unexpected(parsed.error().message);
    return std::move(*parsed);
}

std::expected<RegistrationState, std::string> read_registration_state(std::string_view text)
{
    auto json = TRY(parse_strict(text));
    if (!json.is_object())
        return std::unexpected(std::string("invalid type: expected a RegistrationState object"));
    Members members(json);
    auto routes = TRY(members.texts("active_allowed_ips"));
    auto registered = TRY(members.boolean("is_registered"));
    auto registered_at = TRY(members.text("registered_at", true));
    auto pc_name = TRY(members.text("pc_name", true));
    auto mac = TRY(members.text("mac_address", true));
    auto public_key = TRY(members.text("public_key", true));
    auto private_key = TRY(members.text("private_key", true));
    // is_registered is the one required member at this level; a null does not count as missing, as
    // it has already failed as a wrong type.
    if (!registered)
        return std::unexpected(missing("is_registered"));
    RegistrationState state;
    state.active_allowed_ips = routes.value_or(std::vector<std::string>());
    state.is_registered = *registered;
    state.registered_at = std::move(registered_at);
    state.pc_name = std::move(pc_name);
    state.mac_address = std::move(mac);
    state.public_key = std::move(public_key);
    state.private_key = std::move(private_key);
    // Absent and null both mean no server configuration, but an object with one bad member fails
    // the whole state.
    if (auto server = json.find("server_config"); server != json.end() && !server->is_null()) {
        auto config = TRY(read_server_config(*server));
        state.server_config = std::move(config);
    }
    return state;
}

}
