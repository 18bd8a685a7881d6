// Verification of minisign signatures (Ed25519), the form update packages are
// signed in: the legacy form "Ed" signs the file itself, the prehashed form
// "ED" signs its BLAKE2b-512 digest. Both also carry a global signature over
// the file signature and the trusted comment, which is checked too.
// Pure functions; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// Reads a public key given as the key file's text (comment line and key line)
// or as its key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks the signature file's text against `data`; answers the trusted
// comment when everything verifies.
std::expected<std::string, std::string> verify(
    PublicKey const& key, std::span<std::uint8_t const> data, std::string_view signature_text);

// Standard Base64 with padding; none of the other alphabets.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}
