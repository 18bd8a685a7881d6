// A key ring in memory for tests, failing where the test says.
#pragma once

#include "plugins/vpn/keys/keyring.hpp"

#include <optional>
#include <string>

namespace kelvora::vpn::keys::testing {

// The two switches are independent. unusable affects only open, so the other methods still work on
// entry if they are called anyway.
struct FakeRing final : KeyRing {
    std::optional<std::string> entry;
    bool unusable { false };
    bool set_fails { false };

    std::expected<void, std::string> open() override
    {
        if (unusable)
            return std::unexpected(std::string("no key ring here"));
        return {};
    }
    std::expected<std::string, KeyRingError> read() override
    {
        if (!entry)
            return std::unexpected(KeyRingError { true, "no entry" });
        return *entry;
    }
    std::expected<void, std::string> set(std::string const& secret) override
    {
        // A refused set leaves the older entry in place, so a test can see whether the caller
        // removes it.
        if (set_fails)
            return std::unexpected(std::string("quota exceeded"));
        entry = secret;
        return {};
    }
    std::expected<void, KeyRingError> remove() override
    {
        // A second remove reports no_entry, just as reading an empty ring does.
        if (!entry)
            return std::unexpected(KeyRingError { true, "no entry" });
        entry.reset();
        return {};
    }
};

}
