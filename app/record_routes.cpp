/*
 * Exposes the record store's functions as commands that run to their end on the calling thread.
 * Each call reads the sign-in state afresh through sign_in and hands it to the labels function
 * with the shared store, so a sign-in or sign-out between two calls is seen by the second. Reading
 * that state is asynchronous, so sign_in starts it on the runtime and blocks until the answer
 * arrives.
 */
#include "app/record_routes.hpp"

#include "plugins/auth/keychain.hpp"
#include "src/miravell_labels/miravell_labels.hpp"

#include "framework/core/runtime.hpp"
#include "framework/core/task.hpp"

#include <boost/asio/detached.hpp>

#include <chrono>
#include <future>
#include <memory>

namespace kelvora::router {

namespace {

    namespace labels = kelvora::miravell_labels;
    using labels::Store;
    using ::miravell_labels::Review;
    using ::miravell_labels::Source;
    using ::miravell_labels::printer_profile::PrinterProfile;

    constexpr State<Store> kStore { "store" };

    // How long a record command waits on the calling thread for the secret
    // store's key. It is normally known by then (the sign-in plugin read the
    // tokens at start); a keyring that does not answer reads as signed out.
    constexpr std::chrono::milliseconds kKeyWait { std::chrono::seconds(3) };

    // The sign-in token files as they are at this call, through the sign-in
    // plugin's keychain.
    labels::SignInFiles sign_in()
    {
        // Shared by both sides: get() can return while set_value is still finishing on the other
        // thread, and the coroutine's share keeps the promise alive until it is done.
        auto promise = std::make_shared<std::promise<labels::SignInFiles>>();
        auto answer = promise->get_future();
        auto read = [promise]() -> framework::Task<void> {
            auto store = co_await secret_store::SecretStore::shared(kKeyWait);
            labels::SignInFiles files;
            // Without a store the files keep their default values, and the command goes on instead
            // of failing.
            if (store) {
                kelvora::auth::keychain::Keychain keychain(
                    kelvora::auth::keychain::token_dir(), std::move(*store));
                // The logged-out mark is read first and wins: when it is set, the access token is
                // not read at all.
                files.logged_out = keychain.is_logged_out();
                if (!files.logged_out)
                    files.access_token = keychain.get_access_token();
            }
            // Reached with or without a store, since the calling thread stays blocked until a
            // value is set.
            promise->set_value(std::move(files));
        };
        // The lambda itself is passed, not the task it would return, so that co_spawn keeps the
        // captured promise alive while the coroutine runs. The result travels through the promise,
        // so the completion can be detached.
        boost::asio::co_spawn(framework::runtime::io(), std::move(read), boost::asio::detached);
        // Blocks the calling thread. Calling this from a thread of the same runtime could make it
        // wait for work that only that thread would run.
        return answer.get();
    }

}

std::vector<Route> record_routes()
{
    return {
        sync(
            "miravell_labels_list",
            [](std::shared_ptr<Store> store) { return labels::list(*store, sign_in()); }, kStore),
        sync(
            "miravell_labels_load",
            [](std::shared_ptr<Store> store, Source source) {
                return labels::load(*store, sign_in(), source);
            },
            kStore, FromJson<Source> { "source" }),
        sync(
            "miravell_labels_save",
            [](std::shared_ptr<Store> store, Source source, Review review, std::uint64_t expected) {
                // The revision the page expects is passed on as it came; this row compares
                // nothing.
                return labels::save(*store, sign_in(), std::move(source), std::move(review), expected);
            },
            kStore, FromJson<Source> { "source" }, FromJson<Review> { "review" }, U64 { "expectedRevision" }),
        sync(
            "miravell_labels_export",
            [](std::shared_ptr<Store> store, Source source, std::uint64_t expected, bool consent) {
                // Consent is an argument like the others: false does not stop the row, and
                // export_contribution receives the value.
                return labels::export_contribution(*store, sign_in(), source, expected, consent);
            },
            kStore, FromJson<Source> { "source" }, U64 { "expectedRevision" }, Boolean { "consent" }),
        sync(
            "miravell_labels_profile_load",
            [](std::shared_ptr<Store> store, std::string printer_id) {
                return labels::profile_load(*store, sign_in(), printer_id);
            },
            kStore, Text { "printerId" }),
        sync(
            "miravell_labels_profile_save",
            [](std::shared_ptr<Store> store, std::string printer_id, PrinterProfile profile,
                std::uint64_t expected) {
                return labels::profile_save(*store, sign_in(), printer_id, std::move(profile), expected);
            },
            kStore, Text { "printerId" }, FromJson<PrinterProfile> { "profile" }, U64 { "expectedRevision" }),
    };
}

}
