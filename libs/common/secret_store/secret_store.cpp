/*
 * Seals and opens secret file contents with AES-256-GCM and fetches the key for that from the
 * Secret Service over the session bus. `shared` first looks at the answer kept for the process;
 * without one, `key_from_secret_service` runs `ask_secret_service` under a time limit, and the
 * answer, key or no key, is kept behind `g_kept_lock`. Each store carries its own copy of the key,
 * so sealing and opening take no lock. For a save, `seal_over` checks that the present file can be
 * read and returns the sealed bytes; writing them is left to the caller.
 */
#include "libs/common/secret_store/secret_store.hpp"
#include "framework/core/result.hpp"

#include "framework/core/log.hpp"
#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>

namespace kelvora::secret_store {

namespace {

    // A sealed text is these 8 bytes, a 12-byte nonce, the ciphertext (as long as the plain text)
    // and a 16-byte tag, so 6 plain bytes become 42. `seal` and `open` both depend on this order.
    constexpr std::string_view kMagic { "KHSEAL1\n", 8 };
    constexpr std::size_t kNonceSize = 12;
    constexpr std::size_t kTagSize = 16;
    constexpr char kLogTarget[] = "kelvora_hub_lib::secret_store";
    constexpr char kServiceName[] = "org.freedesktop.secrets";

    SecretSchema const* schema()
    {
        static SecretSchema const value {
            .name = "tech.kelvora.hub.FileKey",
            .flags = SECRET_SCHEMA_NONE,
            .attributes
            = { { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
            .reserved = 0,
            .reserved1 = nullptr,
            .reserved2 = nullptr,
            .reserved3 = nullptr,
            .reserved4 = nullptr,
            .reserved5 = nullptr,
            .reserved6 = nullptr,
            .reserved7 = nullptr,
        };
        return &value;
    }

    // Takes exactly 64 lower-case hex digits, two per key byte with the high one first: "1f" gives
    // 1 * 16 + 15 = 31. Other lengths and characters, upper-case digits among them, give none.
    std::optional<Key> from_hex(std::string_view text)
    {
        if (text.size() != 64)
            return std::nullopt;
        Key key {};
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        for (std::size_t i = 0; i < 32; ++i) {
            int high = digit(text[2 * i]);
            int low = digit(text[2 * i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            key[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        return key;
    }

    // The Secret Service is there but has not answered (yet): the ask was
    // cancelled or a D-Bus call timed out.
    bool no_answer(GError const* error)
    {
        return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
            || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
    }

    struct ErrorDeleter {
        void operator()(GError* error) const { g_error_free(error); }
    };
    using Error = std::unique_ptr<GError, ErrorDeleter>;

    struct ObjectDeleter {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    using Bus = std::unique_ptr<GDBusConnection, ObjectDeleter>;

    struct VariantDeleter {
        void operator()(GVariant* value) const { g_variant_unref(value); }
    };
    using Variant = std::unique_ptr<GVariant, VariantDeleter>;

    using Answer = std::expected<std::optional<Key>, std::string>;

    Answer unavailable(std::string_view why)
    {
        framework::log::record(framework::log::Level::Warn, kLogTarget,
            "Secret Service unavailable ({}); secrets cannot be saved until a keyring answers", why);
        return std::nullopt;
    }

    // Sorts a failure into "ask again later" (an error, which `shared` does not keep) and "no key"
    // (an answer, which it does). `error` may be null: GLib matches null against nothing, so that
    // case ends in the fixed text.
    Answer failed(Error error)
    {
        if (no_answer(error.get()))
            return std::unexpected(kNoAnswer);
        return unavailable(error ? error->message : "the file key was not kept");
    }

    // Null when the call fails or the reply has another type than `answer`; the reason is dropped,
    // since callers only need to know that there is no verdict. The call takes over a floating
    // `arguments`, so callers do not release it.
    Variant ask_bus(GDBusConnection* bus, char const* method, GVariant* arguments, GVariantType const* answer,
        GCancellable* cancel)
    {
        return Variant(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", method, arguments, answer, G_DBUS_CALL_FLAGS_NONE, -1, cancel, nullptr));
    }

    // Whether the bus names an owner of the Secret Service or can start one.
    // The bus daemon answers that itself, at once, so a session without any
    // Secret Service is known as such before anything waits on the service. No
    // verdict when the bus does not answer; libsecret is asked then, as before.
    std::optional<bool> bus_has_secret_service(GDBusConnection* bus, GCancellable* cancel)
    {
        auto owned
            = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), cancel);
        if (!owned)
            return std::nullopt;
        gboolean has_owner = FALSE;
        g_variant_get(owned.get(), "(b)", &has_owner);
        if (has_owner)
            return true;
        // Nobody owns the name now, but a service the bus can start on demand counts as present
        // too.
        auto activatable = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), cancel);
        if (!activatable)
            return std::nullopt;
        Variant names(g_variant_get_child_value(activatable.get(), 0));
        gsize count = 0;
        // Only the array is freed here. The strings in it belong to `names`, which is declared
        // earlier and therefore outlives the list.
        std::unique_ptr<gchar const*, decltype(&g_free)> list(
            g_variant_get_strv(names.get(), &count), g_free);
        return std::ranges::any_of(std::span(list.get(), count),
            [](gchar const* name) { return std::string_view(name) == kServiceName; });
    }

    // One ask at a time, so that two first uses cannot each create a key.
    Answer ask_secret_service(GCancellable* cancel)
    {
        static std::mutex one_at_a_time;
        std::scoped_lock guard(one_at_a_time);
        GError* error = nullptr;
        Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error));
        if (!bus)
            return failed(Error(error));
        // True only for a definite no. An empty verdict compares unequal to false and goes on to
        // libsecret.
        if (bus_has_secret_service(bus.get(), cancel) == false)
            return unavailable(kNoService);
        // A null result without an error means that no such item is stored, which leads on to
        // creating one. `error` is still null here, because a failed bus connection has already
        // returned.
        gchar* stored = secret_password_lookup_sync(schema(), cancel, &error, "purpose", "file-key", nullptr);
        if (error)
            return failed(Error(error));
        if (stored) {
            auto key = from_hex(stored);
            secret_password_free(stored);
            if (key)
                return key;
        }
        // Reached when no key is stored or the stored text is not a valid one. The new key is
        // stored under the same schema and attributes that the lookup uses, so the next ask finds
        // it.
        Key key {};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
            return failed(Error());
        auto hex = text::hex(key);
        bool kept = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "KelvoraHub file key",
            hex.c_str(), cancel, &error, "purpose", "file-key", nullptr);
        // A key that was not stored must not be handed out: files sealed with it could not be
        // opened by a later process.
        if (error || !kept)
            return failed(Error(error));
        return key;
    }

    struct CipherDeleter {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

}

bool is_sealed(std::string_view stored) { return stored.starts_with(kMagic); }

SecretStore::SecretStore(std::optional<Key> key)
    : m_key(key)
{
}

namespace {

    // The process's key once the Secret Service has answered (none: no service).
    std::mutex g_kept_lock;
    // Two levels: the outer one is empty until an answer has come, the inner one is empty when
    // that answer was "no key". A time-out leaves the outer one empty.
    std::optional<std::optional<Key>> g_kept;

}

StoreSource process_store()
{
    return [] { return SecretStore::shared(kAnswerLimit); };
}

std::optional<SecretStore> SecretStore::kept()
{
    std::scoped_lock guard(g_kept_lock);
    if (!g_kept)
        return std::nullopt;
    return SecretStore(*g_kept);
}

framework::Task<std::expected<SecretStore, std::string>> SecretStore::shared(std::chrono::milliseconds limit)
{
    if (auto store = kept())
        co_return *store;
    // No lock is held across this wait, so several first callers may each be asking at once.
    auto key = co_await key_from_secret_service(limit);
    if (!key)
        co_return std::unexpected(std::move(key.error()));
    // The first answer to arrive wins, and later ones are dropped in its favour. Returning
    // `*g_kept` rather than `*key` gives all callers the same key, even when their asks ended
    // differently.
    std::scoped_lock guard(g_kept_lock);
    if (!g_kept)
        g_kept = *key;
    co_return SecretStore(*g_kept);
}

std::expected<std::string, Refusal> SecretStore::seal(std::string_view plain, std::string_view label) const
{
    if (!m_key)
        return std::unexpected(Refusal { Refusal::Kind::NoKeyring, kNoKeyring });
    std::string out(kMagic);
    // GCM must not see the same nonce twice under one key, so each seal draws a new one. It is no
    // secret and is stored in front of the ciphertext for `open`.
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return std::unexpected(Refusal { Refusal::Kind::Failed, "no random source for sealing" });
    out.append(reinterpret_cast<char*>(nonce), sizeof nonce);
    Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    std::string body(plain.size(), '\0');
    unsigned char tag[kTagSize];
    // The order is fixed by GCM: key and nonce, then the label, then the text, and the tag only
    // after the final step. An update without an output buffer feeds data that is authenticated
    // but not encrypted, which is how the label gets bound in. The chain stops at the first step
    // that fails.
    bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key->data(), nonce) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length,
               reinterpret_cast<unsigned char const*>(label.data()), static_cast<int>(label.size()))
            == 1
        && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(body.data()), &length,
               reinterpret_cast<unsigned char const*>(plain.data()), static_cast<int>(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(context.get(), nullptr, &length) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok)
        return std::unexpected(Refusal { Refusal::Kind::Failed, "sealing failed" });
    out += body;
    out.append(reinterpret_cast<char*>(tag), sizeof tag);
    return out;
}

std::expected<std::string, Refusal> SecretStore::open(std::string_view stored, std::string_view label) const
{
    // Comes before the key check so that a store without a key can still read plain contents.
    if (!is_sealed(stored))
        return std::string(stored);
    if (!m_key)
        return std::unexpected(Refusal { Refusal::Kind::NoKeyring, kNoKeyring });
    // A cut or altered file fails like one sealed under another key: the
    // tag cannot tell them apart, and either way this key cannot read it.
    Refusal other_key { Refusal::Kind::OtherKey, kOtherKey };
    stored.remove_prefix(kMagic.size());
    // Without this check the body length below would wrap around. With 30 bytes left after the
    // magic, the nonce takes 12, the tag the last 16, and the body is the 2 between them.
    if (stored.size() < kNonceSize + kTagSize)
        return std::unexpected(other_key);
    auto nonce = stored.substr(0, kNonceSize);
    auto body = stored.substr(kNonceSize, stored.size() - kNonceSize - kTagSize);
    std::string tag(stored.substr(stored.size() - kTagSize));
    std::string plain(body.size(), '\0');
    Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    // `plain` is filled before the tag has been checked; only the final step compares it. The text
    // may therefore be used only once the whole chain has succeeded. The label has to be the one
    // given to `seal`, or the tag does not match.
    bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key->data(),
               reinterpret_cast<unsigned char const*>(nonce.data()))
            == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length,
               reinterpret_cast<unsigned char const*>(label.data()), static_cast<int>(label.size()))
            == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
               reinterpret_cast<unsigned char const*>(body.data()), static_cast<int>(body.size()))
            == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), nullptr, &length) == 1;
    if (!ok)
        return std::unexpected(other_key);
    return plain;
}

std::expected<std::optional<std::string>, Refusal> read_stored(
    std::filesystem::path const& folder, std::string_view name)
{
    auto stored = read_regular_file(folder / name);
    if (!stored)
        return std::unexpected(Refusal { Refusal::Kind::Failed, os_error_text(stored.error()) });
    return std::move(*stored);
}

std::expected<std::optional<std::string>, Refusal> SecretStore::read_file(
    std::filesystem::path const& folder, std::string_view name) const
{
    auto stored = read_stored(folder, name);
    // An error and "no file" both pass through unchanged; only existing bytes go on to `open`,
    // with the file name as their label.
    if (!stored || !*stored)
        return stored;
    auto opened = TRY(open(**stored, name));
    return opened;
}

std::expected<std::string, Refusal> SecretStore::seal_over(
    std::filesystem::path const& folder, std::string_view name, std::string_view plain) const
{
    // Asked before the file is touched, so a store without a key refuses as NoKeyring even where
    // the present file is plain and readable.
    if (!m_key)
        return std::unexpected(Refusal { Refusal::Kind::NoKeyring, kNoKeyring });
    // The content is dropped; the read is made for its refusal alone. A missing file is no
    // refusal, so a first save passes.
    TRY(read_file(folder, name));
    return seal(plain, name);
}

framework::Task<std::expected<std::optional<Key>, std::string>> key_from_secret_service(
    std::chrono::milliseconds limit)
{
    // Shared with the closure, because the ask may still be running on its thread when this
    // coroutine has given up and returned.
    std::shared_ptr<GCancellable> cancel(g_cancellable_new(), g_object_unref);
    auto ask = [cancel] { return ask_secret_service(cancel.get()); };
    auto answer = co_await framework::blocking_for(limit, std::move(ask));
    // Empty here means that the limit ran out. The cancel makes the abandoned ask end, which also
    // frees the lock that the next ask needs.
    if (!answer) {
        g_cancellable_cancel(cancel.get());
        co_return std::unexpected(kNoAnswer);
    }
    // This may itself be kNoAnswer, when a D-Bus call timed out before the limit did.
    co_return std::move(*answer);
}

}
