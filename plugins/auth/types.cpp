/*
 * Turns sign-in errors and states into text and JSON for the interface, reads a cached user back,
 * and holds the process-wide identity provider setting. A user leaves through to_json and comes
 * back through read_user_info, so the member names in both must stay the same. The provider is a
 * shared pointer to a constant object behind one mutex: use_provider swaps the pointer and
 * provider hands out a copy.
 */
#include "plugins/auth/types.hpp"

#include <memory>
#include <mutex>
#include <set>

namespace kelvora::auth {

std::string AuthError::display() const
{
    switch (kind) {
    case Kind::LoginFailed:
        return "Login failed: " + text;
    case Kind::MfaFailed:
        return "MFA failed: " + text;
    case Kind::TokenRefresh:
        return "Token refresh failed: " + text;
    case Kind::NotAuthenticated:
        return "Not authenticated";
    case Kind::Network:
        return "Network error: " + text;
    case Kind::Offline:
        return "Offline: " + text;
    case Kind::Keychain:
        return "Keychain error: " + text;
    case Kind::FlowTimeout:
        return "Flow timeout";
    case Kind::Cancelled:
        return "Sign-in cancelled";
    }
    // Reached only if kind holds a value outside the enumerators. With no default case, a compiler
    // can warn when a new kind is added without its text.
    return text;
}

nlohmann::ordered_json or_null(std::optional<std::string> const& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

nlohmann::ordered_json to_json(UserInfo const& user)
{
    nlohmann::ordered_json json;
    json["email"] = user.email;
    json["name"] = user.name;
    json["preferred_username"] = or_null(user.preferred_username);
    return json;
}

nlohmann::ordered_json to_json(AuthStatus const& status)
{
    nlohmann::ordered_json json;
    if (auto const* signed_in = std::get_if<AuthStatus::Authenticated>(&status.value)) {
        json["status"] = "authenticated";
        json["token"] = signed_in->token;
        json["userInfo"] = to_json(signed_in->user);
    } else if (std::holds_alternative<AuthStatus::MfaRequired>(status.value)) {
        json["status"] = "mfa_required";
    } else {
        json["status"] = "unauthenticated";
    }
    return json;
}

std::optional<UserInfo> read_user_info(std::string_view text)
{
    // The parser's callback sees every key of the top-level object, so a
    // repeated key (which the value itself would hide) is caught.
    std::set<std::string> seen;
    bool repeated = false;
    // Depth 1 means a key of the outermost object. In {"email":"a","email":"b"} the second insert
    // fails and sets the flag, while a repeat inside a nested object passes. Returning true keeps
    // the parsed element.
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key
            && !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    // The final false makes a syntax error, including text after the object, yield a discarded
    // value instead of an exception.
    auto json = nlohmann::json::parse(text.begin(), text.end(), watch, false);
    if (repeated || json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto email = json.find("email");
    auto name = json.find("name");
    if (email == json.end() || name == json.end() || !email->is_string() || !name->is_string())
        return std::nullopt;
    UserInfo user { email->get<std::string>(), name->get<std::string>(), std::nullopt };
    if (auto preferred = json.find("preferred_username"); preferred != json.end()) {
        if (preferred->is_string())
            user.preferred_username = preferred->get<std::string>();
        else if (!preferred->is_null())
            return std::nullopt;
    }
    return user;
}

namespace {

    std::mutex g_provider_lock;
    std::shared_ptr<Provider const> g_provider = std::make_shared<Provider const>();

}

void use_provider(Provider value)
{
    // Built before the lock is taken, so readers do not wait for the allocation.
    auto shared = std::make_shared<Provider const>(std::move(value));
    std::scoped_lock guard(g_provider_lock);
    g_provider = std::move(shared);
}

Provider provider()
{
    std::scoped_lock guard(g_provider_lock);
    // Copied while the lock is held; a later use_provider does not change what the caller got.
    return *g_provider;
}

}
