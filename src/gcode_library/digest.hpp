// SHA-256 of a stream, as 64 lower-case hex digits. One thread per object.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>

namespace kelvora::gcode_library {

class Sha256 {
public:
    Sha256();
    void update(std::span<std::uint8_t const> bytes);
    // Ends the digest; call once.
    std::string hex();

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
};

}
