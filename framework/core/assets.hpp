// The embedded web assets: a build-generated table of Brotli streams with the
// content-security-policy hashes of the scripts, looked up by key.
//
// Threads: read-only; lookups may run concurrently, each decompresses into
// its own buffer.
#pragma once

#include "framework/core/json.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct AssetEntry {
    std::string_view key; // `/index.html`, `/assets/<name>-<hash>.<ext>`
    std::span<std::uint8_t const> data; // one Brotli stream of the file
};

struct PageHashes {
    std::string_view key;
    std::span<std::string_view const> hashes;
};

// The generated table; `entries` and `pages` are sorted by key.
struct AssetTable {
    std::span<AssetEntry const> entries;
    std::span<std::string_view const> script_hashes; // `'sha256-…'` of every script file
    std::span<PageHashes const> pages; // inline scripts of each page
};

class Assets {
public:
    Assets() = default;
    explicit Assets(AssetTable table)
        : m_table(table)
    {
    }

    // The file's bytes; none when the key is absent or its stream does not decode.
    std::optional<Bytes> get(std::string_view key) const;
    // The script hash list followed by the page's own hashes.
    std::vector<std::string> csp_hashes(std::string_view page_key) const;
    std::span<AssetEntry const> entries() const { return m_table.entries; }

private:
    AssetTable m_table;
};

// Decompresses one Brotli stream through 4 KiB windows; none when it does not decode.
std::optional<Bytes> brotli_decompress(std::span<std::uint8_t const> stream);

}
