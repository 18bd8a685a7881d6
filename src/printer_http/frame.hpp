// The binary frame of printer fetches: 4-byte big-endian length of a JSON
// head, the head, then raw bytes to the end. Also the raw-body reader that
// byte-moving commands share: a raw body as it is, or a JSON array of bytes.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvora::printer_http {

// A command's request body as the IPC layer hands it over: raw bytes, or JSON.
using InvokeBody = std::variant<std::string, nlohmann::json>;

namespace frame {

    std::expected<std::string, std::string> encode(nlohmann::ordered_json const& head, std::string_view body);

    // `body` views the decoded bytes, which must outlive it.
    struct Decoded {
        nlohmann::json head;
        std::string_view body;
    };
    std::expected<Decoded, std::string> decode(std::string_view bytes);
    std::expected<Decoded, std::string> decode(std::string&& bytes) = delete;

    std::expected<std::string, std::string> raw_bytes(InvokeBody body);

}

}
