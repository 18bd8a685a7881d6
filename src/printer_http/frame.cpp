/*
 * Packs and unpacks the frames that carry a JSON head and raw bytes in one string, and turns a
 * command's body into such bytes. Incoming data goes through `raw_bytes` and then `decode`, whose
 * result points into the bytes it was given; `encode` builds the answer.
 */
#include "src/printer_http/frame.hpp"

#include "framework/core/json.hpp"

#include <limits>

namespace kelvora::printer_http::frame {

std::expected<std::string, std::string> encode(nlohmann::ordered_json const& head, std::string_view body)
{
    std::string json;
    json.reserve(128);
    try {
        // Invalid UTF-8, which a printer's header may contain, is replaced instead of making
        // `dump` throw.
        json = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (std::exception const& error) {
        return std::unexpected(std::string("Cannot encode frame: ") + error.what());
    }
    // Must precede the cast, which would silently cut a longer size to 32 bits.
    if (json.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("Frame metadata is too large");
    auto length = static_cast<std::uint32_t>(json.size());
    std::string out;
    out.reserve(4 + json.size() + body.size());
    // Each cast keeps the low 8 bits, highest byte first: a length of 300 is written as 0, 0, 1,
    // 44.
    out += static_cast<char>(length >> 24);
    out += static_cast<char>(length >> 16);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
    out += json;
    out += body;
    return out;
}

std::expected<Decoded, std::string> decode(std::string_view bytes)
{
    if (bytes.size() < 4)
        return std::unexpected("Malformed frame: no length prefix");
    // Going through `unsigned char` stops bytes from 128 up being sign-extended where `char` is
    // signed.
    auto byte
        = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::uint64_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // The size test above keeps this subtraction from wrapping. In a frame of 10 bytes a length of
    // 6 leaves an empty body, and 7 is refused.
    if (length > bytes.size() - 4)
        return std::unexpected("Malformed frame: metadata runs past the frame");
    auto head = framework::parse_json(bytes.substr(4, length));
    if (!head)
        return std::unexpected("Malformed frame: " + head.error().message);
    return Decoded { std::move(*head), bytes.substr(4 + length) };
}

std::expected<std::string, std::string> raw_bytes(InvokeBody body)
{
    if (auto* raw = std::get_if<std::string>(&body))
        return std::move(*raw);
    auto const& json = std::get<nlohmann::json>(body);
    auto bytes = framework::bytes_of_array(json);
    // The error points at the offending value: the root itself means it was no array, anything
    // else is a bad element.
    if (!bytes)
        return std::unexpected(bytes.error() == &json ? "Expected raw bytes, got JSON"
                                                      : "Expected raw bytes, got a non-byte JSON array");
    return std::move(*bytes);
}

}
