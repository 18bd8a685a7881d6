/*
 * Parses minisign key and signature texts and checks them with OpenSSL. Both parsers split their
 * text with lines_of and decode the payload lines with decode_base64, then check exact sizes
 * before reading at fixed offsets. verify() goes from cheap to costly: layout, algorithm, key id,
 * file signature, and last the global signature that covers the trusted comment. Every failure
 * returns an error text, and the comment is returned only after both signatures hold.
 */
#include "framework/plugins/updater/minisign.hpp"
#include "framework/core/result.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace framework::updater::minisign {

namespace {

    constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
    constexpr std::string_view kTrustedPrefix = "trusted comment: ";

    // The returned views point into the given text, which must outlive them. Line ends may be LF
    // or CRLF; blank lines are dropped at the end but kept elsewhere, so `a\r\nb\n\n` gives `a`
    // and `b`.
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    bool ed25519_verify(std::span<std::uint8_t const, 32> key, std::span<std::uint8_t const> message,
        std::span<std::uint8_t const, 64> signature)
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
        if (!pkey)
            return false;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses one
        // here.
        if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
            return false;
        // Failure can be zero or negative, so only an exact 1 counts as verified.
        return EVP_DigestVerify(
                   context.get(), signature.data(), signature.size(), message.data(), message.size())
            == 1;
    }

    std::expected<std::vector<std::uint8_t>, std::string> blake2b_512(std::span<std::uint8_t const> data)
    {
        std::vector<std::uint8_t> digest(64);
        unsigned int length = 0;
        if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1
            || length != 64)
            return std::unexpected("BLAKE2b-512 is unavailable");
        return digest;
    }

}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text)
{
    // Refusing empty text also keeps the look at the last two characters below within range.
    if (text.empty() || text.size() % 4 != 0)
        return std::unexpected("invalid base64 length");
    // Padding is counted in the last two characters only, and an earlier `=` is refused. `aGk=`
    // has padding 1 and its first `=` at 3, which is not below 4 - 1; `a=Gk` has padding 0 and `=`
    // at 1, which is below 4.
    auto padding = static_cast<size_t>(std::count(text.end() - 2, text.end(), '='));
    if (text.find('=') < text.size() - padding)
        return std::unexpected("invalid base64 padding");
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    int length = EVP_DecodeBlock(
        bytes.data(), reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::unexpected("invalid base64 text");
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: `aGk=`
    // decodes to 3 bytes and keeps 2.
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text)
{
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::unexpected("invalid minisign public key");
    auto raw = decode_base64(lines.front());
    // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and a 32-byte key, which gives
    // the copy offsets 2 and 10 below.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return std::unexpected("invalid minisign public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<std::string, std::string> verify(
    PublicKey const& key, std::span<std::uint8_t const> data, std::string_view signature_text)
{
    auto lines = lines_of(signature_text);
    // The four lines are untrusted comment, file signature, trusted comment and global signature.
    // The untrusted comment is checked for its prefix only.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected("invalid signature file");
    auto signature = decode_base64(lines[1]);
    auto global_signature = decode_base64(lines[3]);
    // The file signature has 2 mark bytes, 8 key id bytes and 64 signature bytes, 74 in all; the
    // global one is the bare 64 bytes.
    if (!signature || signature->size() != 74 || !global_signature || global_signature->size() != 64)
        return std::unexpected("invalid signature file");

    std::string_view algorithm(reinterpret_cast<char const*>(signature->data()), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return std::unexpected("unsupported signature algorithm");
    // Comparing ids first lets a wrong key be reported as such, not as a failed signature.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
        return std::unexpected("the signature was made with a different key");

    std::span<std::uint8_t const, 64> file_signature(signature->data() + 10, 64);
    // Declared outside the branch because `message` is only a view and must still find the digest
    // alive when it is verified.
    std::vector<std::uint8_t> prehashed;
    auto message = data;
    if (algorithm == "ED") {
        auto digest = TRY(blake2b_512(data));
        prehashed = std::move(digest);
        message = prehashed;
    }
    if (!ed25519_verify(key.key, message, file_signature))
        return std::unexpected("signature verification failed");

    // The signed bytes are the 64 of the file signature followed by the comment without its
    // prefix; `release 2.0` makes 64 + 11 = 75. Including the file signature binds the comment to
    // this one package.
    auto trusted_comment = lines[2].substr(kTrustedPrefix.size());
    std::vector<std::uint8_t> global_message(file_signature.begin(), file_signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    if (!ed25519_verify(
            key.key, global_message, std::span<std::uint8_t const, 64>(global_signature->data(), 64)))
        return std::unexpected("trusted comment verification failed");
    return std::string(trusted_comment);
}

}
