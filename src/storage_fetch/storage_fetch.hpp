// Fetches one file from the hub's cloud storage over HTTPS and hands its
// bytes over only when they match the SHA-256 the caller knows, with a cap
// of 32 MiB (or less). Nothing is written to disk; the URL, which may carry
// access parameters, never appears in an answer. Thread: the runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace kelvora::storage_fetch {

inline constexpr std::uint64_t kHardCap = 33554432;

struct Settings {
    std::string ca_file; // empty: the system's trust store
};

boost::asio::awaitable<std::expected<std::string, std::string>> fetch_storage_bytes(
    std::string url, std::string sha256, std::uint64_t max_bytes, Settings settings = {});

}
