/*
 * Creates, stores, loads and deletes the WireGuard private key, with a sealed file as the main
 * copy and the key ring as the fallback. Storing must succeed on the file before the ring is
 * tried, and loading asks them in the same order, writing the file again when only the ring had
 * the key. KeyStore caches no key, so each call works on what the file and the ring hold at that
 * moment.
 */
#include "plugins/vpn/keys/keys.hpp"
#include "framework/core/result.hpp"

#include "plugins/vpn/tunnel/base64.hpp"
#include "plugins/vpn/tunnel/diagnostics.hpp"
#include "plugins/vpn/wireguard/crypto.hpp"

#include "framework/core/app_handle.hpp"
#include "libs/common/owner_only_write/owner_only_write.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace kelvora::vpn::keys {

namespace {

    constexpr char kService[] = "tech.kelvora.hub.vpn";
    constexpr char kAccount[] = "wireguard_private_key";

    void diagnostic(std::string const& line) { tunnel::diagnostic_line("[keys] " + line); }

}

// The error can be passed to the KeyStore constructor unchanged; it then surfaces from
// key_file_path when a file is needed.
std::expected<std::filesystem::path, std::string> default_key_folder()
{
    auto base = framework::PathResolver::data_dir();
    if (!base)
        base = framework::PathResolver::home_dir();
    if (!base)
        return std::unexpected(std::string("Cannot determine local data directory"));
    return *base / "tech.kelvora.hub";
}

// Each key becomes 44 characters of Base64: 30 of the 32 bytes give 40 characters, and the last
// two give three more plus one "=".
WgKeyPair generate_keypair()
{
    wireguard::Key private_key;
    wireguard::random_bytes(private_key);
    return { tunnel::encode_base64(private_key),
        tunnel::encode_base64(wireguard::x25519_public(private_key)) };
}

std::expected<std::string, std::string> public_key_from_private(std::string const& private_key)
{
    auto bytes = tunnel::decode_base64(private_key);
    if (!bytes)
        return std::unexpected("Invalid base64 private key: " + bytes.error());
    // This check has to come before the copy, which does not look at the size of its destination:
    // a longer input would write past the end of key.
    if (bytes->size() != 32)
        return std::unexpected(std::string("Private key must be 32 bytes"));
    wireguard::Key key;
    std::ranges::copy(*bytes, key.begin());
    return tunnel::encode_base64(wireguard::x25519_public(key));
}

KeyStore::KeyStore(std::expected<std::filesystem::path, std::string> folder, secret_store::SecretStore store,
    std::shared_ptr<KeyRing> ring)
    : m_folder(std::move(folder))
    , m_store(std::move(store))
    , m_ring(std::move(ring))
{
}

std::expected<std::filesystem::path, std::string> KeyStore::key_file_path() const
{
    if (!m_folder)
        return std::unexpected(m_folder.error());
    std::error_code error;
    // An existing folder is not an error, so this can run on every call. Loading and deleting go
    // through here too and therefore also create the folder.
    std::filesystem::create_directories(*m_folder, error);
    if (error)
        return std::unexpected("Failed to create app data dir: " + os_error_text(error.value()));
    return *m_folder / kFileName;
}

std::expected<void, std::string> KeyStore::write_file(
    std::filesystem::path const& path, std::string const& private_key) const
{
    // Sealing comes first and may refuse, for example when the present file was sealed with
    // another key. In that case nothing has been written and the old file stays.
    auto sealed = m_store.seal_over(path.parent_path(), kFileName, private_key);
    if (!sealed)
        return std::unexpected(sealed.error().text);
    auto written = replace_owner_only(path.parent_path(), kFileName, *sealed);
    if (!written)
        return std::unexpected(os_error_text(written.error()));
    return {};
}

std::optional<std::string> KeyStore::load_private_key() const
{
    // A missing folder, a file that does not open and a file holding only blanks all fall through
    // to the key ring without a message.
    if (auto path = key_file_path()) {
        if (auto opened = m_store.read_file(path->parent_path(), kFileName); opened && *opened) {
            // Trimming lets a key followed by a newline be used as it is.
            auto key = boost::algorithm::trim_copy(**opened);
            if (!key.empty()) {
                diagnostic("Private key loaded from file");
                return key;
            }
        }
    }
    if (auto usable = m_ring->open(); !usable) {
        diagnostic(fmt::format("Keyring init failed: {}", usable.error()));
    } else if (auto secret = m_ring->read()) {
        diagnostic("Private key loaded from OS keyring");
        // The file is restored from the ring's copy. The result is dropped because the caller
        // already has a usable key, and a refused write leaves the present file as it was.
        if (auto path = key_file_path())
            (void)write_file(*path, *secret);
        return *secret;
    } else if (!secret.error().no_entry) {
        diagnostic(fmt::format("Keyring read failed: {}", secret.error().text));
    }
    diagnostic("No private key found in file or keyring");
    return std::nullopt;
}

std::expected<void, std::string> KeyStore::store_private_key(std::string const& private_key) const
{
    auto path = TRY(key_file_path());
    // The file alone decides the outcome: a failure here ends the call before the ring is touched,
    // and later ring trouble is only printed.
    if (auto written = write_file(path, private_key); !written)
        return std::unexpected("Failed to write key file: " + written.error());
    diagnostic(fmt::format("Private key stored in file: {}", path.string()));
    if (auto usable = m_ring->open(); !usable) {
        diagnostic(fmt::format("Keyring init failed (non-critical): {}", usable.error()));
        return {};
    }
    if (auto set = m_ring->set(private_key); set) {
        diagnostic("Private key also stored in OS keyring");
    } else {
        diagnostic(fmt::format("Keyring store failed (non-critical): {}", set.error()));
        // An older key left there would come back if the file were lost.
        if (auto removed = m_ring->remove(); !removed && !removed.error().no_entry)
            diagnostic(fmt::format("Keyring delete warning: {}", removed.error().text));
    }
    return {};
}

// Both copies have to go, since a key left in the ring would be loaded and written back to the
// file by the next load_private_key. A file that is already missing is not an error.
void KeyStore::delete_private_key() const
{
    if (auto path = key_file_path()) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    if (!m_ring->open())
        return;
    if (auto removed = m_ring->remove(); !removed && !removed.error().no_entry)
        diagnostic(fmt::format("Keyring delete warning: {}", removed.error().text));
}

std::expected<std::string, std::string> KeyStore::generate_and_store() const
{
    auto pair = generate_keypair();
    // A failed store returns its own error here, before the comparison below.
    TRY(store_private_key(pair.private_key));
    // The new key is read back by the ordinary load path, so either copy may answer, but any key
    // other than the one just made is an error.
    auto loaded = load_private_key();
    if (!loaded || *loaded != pair.private_key)
        return std::unexpected(std::string("Key storage verification failed: stored key doesn't match"));
    // Only the first 20 characters of the public key are printed.
    diagnostic(fmt::format("Key verified OK, public_key={}...", pair.public_key.substr(0, 20)));
    return pair.public_key;
}

// There are three outcomes: the public key, an empty optional when no private key is found, and an
// error when the loaded text is not Base64 of 32 bytes.
std::expected<std::optional<std::string>, std::string> KeyStore::get_public_key() const
{
    auto key = load_private_key();
    if (!key)
        return std::nullopt;
    auto public_key = TRY(public_key_from_private(*key));
    return public_key;
}

std::shared_ptr<KeyRing> application_key_ring() { return kernel_key_ring(kService, kAccount); }

}
