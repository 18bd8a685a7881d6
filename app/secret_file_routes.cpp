/*
 * Serves two router commands over one fixed list of sealed files: the first reports the files that
 * the current key does not open, the second keeps those aside so that their names are free again.
 * Both first await the process's store, then run the file work through framework::blocking with
 * the list built inside that job, and answer with a JSON array. An error from the store ends
 * either command before a file is looked at.
 */
#include "app/secret_file_routes.hpp"

#include "plugins/auth/keychain.hpp"
#include "plugins/vpn/keys/keys.hpp"
#include "src/bambu/registry.hpp"
#include "src/printer_credentials/printer_credentials.hpp"

#include "framework/core/task.hpp"

namespace kelvora::router {

namespace {

    using secret_store::SecretFile;

    framework::Json listed(SecretFile const& file)
    {
        return framework::Json { { "file", file.name }, { "kind", file.kind } };
    }

    // The store of the process; no key (no Secret Service) finds nothing to keep aside.
    framework::Task<framework::Result<secret_store::SecretStore>> store()
    {
        auto opening = secret_store::SecretStore::shared(secret_store::kAnswerLimit);
        auto store = co_await std::move(opening);
        if (!store)
            co_return std::unexpected(std::move(store.error()));
        co_return std::move(*store);
    }

    framework::Task<framework::Result<framework::Json>> unreadable_secret_files()
    {
        auto opened = co_await store();
        if (!opened)
            co_return std::unexpected(std::move(opened.error()));
        // The job owns the store by move, so nothing in it refers back to this coroutine's locals.
        // An empty result still answers, as an empty array.
        auto find = [store = std::move(*opened)] { return secret_store::unopenable(store, secret_files()); };
        auto found = co_await framework::blocking(std::move(find));
        auto answer = framework::Json::array();
        for (auto const& file : found)
            answer.push_back(listed(file));
        co_return answer;
    }

    framework::Task<framework::Result<framework::Json>> set_aside_secret_files()
    {
        auto opened = co_await store();
        if (!opened)
            co_return std::unexpected(std::move(opened.error()));
        // The clock is read when the job runs; that time goes into the dated names.
        auto keep = [store = std::move(*opened)] {
            return secret_store::set_aside(store, secret_files(), std::chrono::system_clock::now());
        };
        auto kept = co_await framework::blocking(std::move(keep));
        // Unlike the search above, this step can fail, and then the whole command answers with the
        // error and no partial list.
        if (!kept)
            co_return std::unexpected(std::move(kept.error()));
        auto answer = framework::Json::array();
        for (auto const& item : *kept) {
            auto entry = listed(item.file);
            // An entry then reads, for example, file "access_token", kind "sign_in", keptAs
            // "access_token.unreadable-2025-01-31T0930".
            entry["keptAs"] = item.aside_as;
            answer.push_back(std::move(entry));
        }
        co_return answer;
    }

}

std::vector<SecretFile> secret_files()
{
    std::vector<SecretFile> files;
    auto tokens = kelvora::auth::keychain::token_dir();
    for (auto const* name : { kelvora::auth::keychain::kAccess, kelvora::auth::keychain::kRefresh,
             kelvora::auth::keychain::kPendingPair, kelvora::auth::keychain::kUser,
             kelvora::auth::keychain::kLoggedOut })
        files.push_back({ tokens, name, "sign_in" });
    files.push_back({ tokens, kelvora::auth::keychain::kPaired, "pairings" });
    // A folder that cannot be determined leaves its files out of the list and is no error. With
    // both folders known the list has nine entries: five sign_in, one pairings, two from the
    // printers' folder and one vpn_key; without the printers' folder it has seven.
    if (auto printers = printer_credentials::store_dir()) {
        files.push_back({ *printers, printer_credentials::kFileName, "printer_passwords" });
        files.push_back({ *printers, bambu::kRegistryFile, "bambu_codes" });
    }
    if (auto vpn = vpn::keys::default_key_folder())
        files.push_back({ *vpn, vpn::keys::kFileName, "vpn_key" });
    return files;
}

std::vector<Route> secret_file_routes()
{
    return {
        task("unreadable_secret_files", unreadable_secret_files),
        task("set_aside_secret_files", set_aside_secret_files),
    };
}

}
