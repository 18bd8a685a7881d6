// The device's WireGuard key pair. The private key (Base64 of 32 random
// bytes) lives in `<data dir>/tech.kelvora.hub/.wg_private_key`, sealed by
// the secret store and written owner-only from the start, with a backup copy
// in the kernel key ring; the public key is always derived from it (X25519).
// A key file this keyring cannot open is never replaced (see secret_store):
// the key-ring copy may serve, and a new key is refused until the file is
// kept aside. The key ring is a backup only: its failures never fail an
// operation and are printed as "[keys] " lines on standard error; a failed
// store there removes the older entry so that it can never come back later.
// Threads: any; calls are not coordinated with each other.
#pragma once

#include "plugins/vpn/keys/keyring.hpp"

#include "libs/common/secret_store/secret_store.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kelvora::vpn::keys {

inline constexpr char kFileName[] = ".wg_private_key";

struct WgKeyPair {
    std::string private_key;
    std::string public_key;
};

// `<XDG data dir, else home>/tech.kelvora.hub`, or the error text.
std::expected<std::filesystem::path, std::string> default_key_folder();

WgKeyPair generate_keypair();
std::expected<std::string, std::string> public_key_from_private(std::string const& private_key);

class KeyStore {
public:
    // `folder` is the key file's folder, or the reason there is none.
    KeyStore(std::expected<std::filesystem::path, std::string> folder, secret_store::SecretStore store,
        std::shared_ptr<KeyRing> ring);

    // The key file's path; creates its folder.
    std::expected<std::filesystem::path, std::string> key_file_path() const;
    std::optional<std::string> load_private_key() const;
    std::expected<void, std::string> store_private_key(std::string const& private_key) const;
    void delete_private_key() const;
    // The new public key.
    std::expected<std::string, std::string> generate_and_store() const;
    std::expected<std::optional<std::string>, std::string> get_public_key() const;

private:
    std::expected<void, std::string> write_file(
        std::filesystem::path const& path, std::string const& private_key) const;

    std::expected<std::filesystem::path, std::string> m_folder;
    secret_store::SecretStore m_store;
    std::shared_ptr<KeyRing> m_ring;
};

// The key ring entry of the application's key.
std::shared_ptr<KeyRing> application_key_ring();

}
