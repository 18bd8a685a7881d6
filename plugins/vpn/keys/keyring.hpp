// The kernel key-retention copy of the WireGuard private key: one user-type
// key in the session key ring (linked into the persistent key ring where the
// kernel offers one) for a service and account name. `KeyRing` is the seam
// that lets tests stand in an unusable key ring.
// Threads: any.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace kelvora::vpn::keys {

struct KeyRingError {
    // The entry does not exist: a normal case, never printed.
    bool no_entry { false };
    std::string text;
};

class KeyRing {
public:
    virtual ~KeyRing() = default;
    // Whether the facility can be used at all; the error is its reason.
    virtual std::expected<void, std::string> open() = 0;
    virtual std::expected<std::string, KeyRingError> read() = 0;
    virtual std::expected<void, std::string> set(std::string const& secret) = 0;
    virtual std::expected<void, KeyRingError> remove() = 0;
};

// The kernel key ring entry of (service, account).
std::unique_ptr<KeyRing> kernel_key_ring(std::string const& service, std::string const& account);

}
