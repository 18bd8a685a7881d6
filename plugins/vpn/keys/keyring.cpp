/*
 * Keeps one secret as a "user" key in the Linux session key ring, described as "account@service".
 * Reading and removing first search for that description to get the key's serial number and then
 * act on the serial, while storing goes by the description directly. Kernel failures come back as
 * errno text, and no_entry marks the codes that mean the key is gone.
 */
#include "plugins/vpn/keys/keyring.hpp"
#include "framework/core/result.hpp"

#include <keyutils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kelvora::vpn::keys {

namespace {

    class KernelKeyRing final : public KeyRing {
    public:
        KernelKeyRing(std::string const& service, std::string const& account)
            : m_description(account + "@" + service)
        {
        }

        std::expected<void, std::string> open() override
        {
            // The 1 asks the kernel to create the session key ring if there is none yet.
            if (keyctl_get_keyring_ID(KEY_SPEC_SESSION_KEYRING, 1) < 0)
                return std::unexpected(std::string(std::strerror(errno)));
            return {};
        }

        std::expected<std::string, KeyRingError> read() override
        {
            auto key = TRY(find());
            void* data = nullptr;
            // The library allocates the buffer and the caller owns it, so the bytes are copied by
            // length and the buffer is then freed.
            long length = keyctl_read_alloc(key, &data);
            // The key can vanish or be revoked between the search and this read, so both codes
            // count as a missing entry.
            if (length < 0)
                return std::unexpected(
                    KeyRingError { errno == ENOKEY || errno == EKEYREVOKED, std::strerror(errno) });
            std::string secret(static_cast<char const*>(data), static_cast<std::size_t>(length));
            std::free(data);
            return secret;
        }

        std::expected<void, std::string> set(std::string const& secret) override
        {
            // Adding a "user" key whose description is already in the ring updates that key, so a
            // second set replaces the first secret.
            key_serial_t key = add_key(
                "user", m_description.c_str(), secret.data(), secret.size(), KEY_SPEC_SESSION_KEYRING);
            if (key < 0)
                return std::unexpected(std::string(std::strerror(errno)));
            // Kept across sessions where the kernel offers a persistent key ring.
            if (long persistent = keyctl_get_persistent(-1, KEY_SPEC_SESSION_KEYRING); persistent >= 0)
                keyctl_link(key, static_cast<key_serial_t>(persistent));
            return {};
        }

        std::expected<void, KeyRingError> remove() override
        {
            auto key = TRY(find());
            // Invalidating removes the key from every ring that links it; unlinking it from the
            // session ring alone would leave the persistent link.
            if (keyctl_invalidate(key) < 0)
                return std::unexpected(KeyRingError { errno == ENOKEY, std::strerror(errno) });
            return {};
        }

    private:
        std::expected<key_serial_t, KeyRingError> find() const
        {
            long key = keyctl_search(KEY_SPEC_SESSION_KEYRING, "user", m_description.c_str(), 0);
            if (key < 0)
                return std::unexpected(KeyRingError {
                    errno == ENOKEY || errno == EKEYEXPIRED || errno == EKEYREVOKED, std::strerror(errno) });
            return static_cast<key_serial_t>(key);
        }

        std::string m_description;
    };

}

std::unique_ptr<KeyRing> kernel_key_ring(std::string const& service, std::string const& account)
{
    return std::make_unique<KernelKeyRing>(service, account);
}

}
