/*
 * Derives the account key from the access token. The part after the first dot is decoded and
 * parsed as JSON, and its issuer and subject become the key; a failing step ends with its own
 * fixed text.
 */
#include "src/miravell_labels/miravell_labels.hpp"

#include "libs/common/text/base64.hpp"
#include "libs/miravell-labels/json_reader.hpp"

namespace kelvora::miravell_labels {

namespace {

    constexpr char kSignIn[] = "Sign in to annotate recordings";
    constexpr char kInvalidSession[] = "Invalid session";

}

std::expected<std::string, std::string> owner(SignInFiles const& files)
{
    if (files.logged_out || !files.access_token)
        return std::unexpected(kSignIn);
    auto const& token = *files.access_token;
    auto dot = token.find('.');
    if (dot == std::string::npos)
        return std::unexpected(kInvalidSession);
    auto second = std::string_view(token).substr(dot + 1);
    // Without a second dot, find gives npos and substr keeps the rest, so "h.abc" and "h.abc.sig"
    // both yield "abc".
    second = second.substr(0, second.find('.'));
    auto payload = text::decode_base64(second, text::Base64::UrlSafeUnpadded);
    if (!payload)
        return std::unexpected(kInvalidSession);
    // The false turns exceptions off; bad JSON comes back as a discarded value.
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (claims.is_discarded())
        return std::unexpected(kInvalidSession);
    auto member = [&](char const* key) -> nlohmann::json const* {
        if (!claims.is_object())
            return nullptr;
        auto found = claims.find(key);
        return found == claims.end() ? nullptr : &*found;
    };
    auto const* sub = member("sub");
    // An empty subject is refused, while an empty issuer passes below.
    if (!sub || !sub->is_string() || sub->get_ref<std::string const&>().empty())
        return std::unexpected("Missing account identity");
    auto const* iss = member("iss");
    if (!iss || !iss->is_string())
        return std::unexpected("Missing account issuer");
    return ::miravell_labels::compact(
        ::miravell_labels::OrderedJson::array({ iss->get<std::string>(), sub->get<std::string>() }));
}

}
