/*
 * Wraps OpenSSL's incremental digest: the constructor starts it, update feeds it in any number of
 * calls, and hex finalises it, after which no update may follow.
 */
#include "src/gcode_library/digest.hpp"

#include "libs/common/text/text.hpp"

namespace kelvora::gcode_library {

Sha256::Sha256()
    : m_ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
}

void Sha256::update(std::span<std::uint8_t const> bytes)
{
    EVP_DigestUpdate(m_ctx.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(m_ctx.get(), digest, &length);
    return text::hex(std::span<unsigned char const>(digest, length));
}

}
