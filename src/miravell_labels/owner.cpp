#include <miravell_labels/miravell_labels.hpp>

#include <miravell_labels/json_reader.hpp>
#include <text/base64.hpp>
#include <text/utf8.hpp>

#include <framework/app_handle.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace kelvora::miravell_labels {

namespace {

constexpr char kSignIn[] = "Sign in to annotate recordings";
constexpr char kInvalidSession[] = "Invalid session";

}

std::filesystem::path token_folder()
{
    auto data = framework::PathResolver::data_dir();
    return (data ? *data : std::filesystem::path("/tmp")) / "tech.kelvora.hub" / "auth";
}

SignInFiles read_sign_in_files(std::filesystem::path const& folder, SecretsFor const& secrets)
{
    auto read = [&](char const* name) -> std::optional<std::string> {
        std::ifstream file(folder / name, std::ios::binary);
        if (!file)
            return std::nullopt;
        std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad())
            return std::nullopt;
        if (secret_store::is_sealed(stored)) {
            auto store = secrets();
            auto opened = store ? store->open(stored, name) : std::expected<std::string, std::string>(std::unexpected(store.error()));
            if (!opened)
                return std::nullopt;
            stored = std::move(*opened);
        }
        if (stored.empty() || !text::is_valid_utf8(stored))
            return std::nullopt;
        return stored;
    };
    SignInFiles files;
    files.logged_out = read("logged_out") == "true";
    if (!files.logged_out) {
        files.access_token = read("access_token");
        std::fprintf(stderr, "[auth:keychain] get_access_token: %s\n", files.access_token ? "found" : "not found");
    }
    return files;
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
    second = second.substr(0, second.find('.'));
    auto payload = text::decode_base64(second, text::Base64::UrlSafeUnpadded);
    if (!payload)
        return std::unexpected(kInvalidSession);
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
    if (!sub || !sub->is_string() || sub->get_ref<std::string const&>().empty())
        return std::unexpected("Missing account identity");
    auto const* iss = member("iss");
    if (!iss || !iss->is_string())
        return std::unexpected("Missing account issuer");
    return ::miravell_labels::compact(::miravell_labels::OrderedJson::array({ iss->get<std::string>(), sub->get<std::string>() }));
}

}
