/*
 * Ties the miravell_labels commands to the functions that serve them. Each row names a command,
 * gives a handler, and lists where the handler's arguments come from: first the shared store, then
 * named fields of the call. The handlers keep no state of their own; they pass on the store
 * together with sign-in data read anew for the call.
 */
#include "lib/record_routes.h"

#include <miravell_labels/miravell_labels.hpp>

namespace kelvora::router {

namespace {

namespace labels = kelvora::miravell_labels;
using ::miravell_labels::Review;
using ::miravell_labels::Source;
using ::miravell_labels::printer_profile::PrinterProfile;
using labels::Store;

// Supplies the first argument of each handler below, the shared store.
constexpr State<Store> kStore { "store" };

// The sign-in token files as they are at this call.
labels::SignInFiles sign_in()
{
    // The secret store is passed as a function, so reaching for it is left to the reader. Nothing
    // is cached here, so a sign-in or sign-out takes effect at the next command.
    return labels::read_sign_in_files(labels::token_folder(), []() -> secret_store::SecretStore const& { return secret_store::SecretStore::shared(); });
}

}

std::vector<Route> record_routes()
{
    // The descriptors after a handler must match its parameters in order and type. The strings in
    // them are the keys the caller sends, so renaming one breaks the caller.
    return {
        sync("miravell_labels_list", [](std::shared_ptr<Store> store) { return labels::list(*store, sign_in()); }, kStore),
        sync(
            "miravell_labels_load", [](std::shared_ptr<Store> store, Source source) { return labels::load(*store, sign_in(), source); },
            kStore, FromJson<Source> { "source" }),
        sync(
            "miravell_labels_save",
            [](std::shared_ptr<Store> store, Source source, Review review, std::uint64_t expected) {
                // The handler owns its decoded arguments, so it can move them on.
                return labels::save(*store, sign_in(), std::move(source), std::move(review), expected);
            },
            kStore, FromJson<Source> { "source" }, FromJson<Review> { "review" }, U64 { "expectedRevision" }),
        sync(
            "miravell_labels_export",
            [](std::shared_ptr<Store> store, Source source, std::uint64_t expected, bool consent) {
                return labels::export_contribution(*store, sign_in(), source, expected, consent);
            },
            kStore, FromJson<Source> { "source" }, U64 { "expectedRevision" }, Boolean { "consent" }),
        sync(
            "miravell_labels_profile_load",
            [](std::shared_ptr<Store> store, std::string printer_id) { return labels::profile_load(*store, sign_in(), printer_id); },
            kStore, Text { "printerId" }),
        sync(
            "miravell_labels_profile_save",
            [](std::shared_ptr<Store> store, std::string printer_id, PrinterProfile profile, std::uint64_t expected) {
                return labels::profile_save(*store, sign_in(), printer_id, std::move(profile), expected);
            },
            kStore, Text { "printerId" }, FromJson<PrinterProfile> { "profile" }, U64 { "expectedRevision" }),
    };
}

}
