/*
 * Looks up embedded files by key and unpacks them on demand. Both lookups share one binary search
 * over the generated table, which is only read. Each get decompresses afresh, so the caller owns
 * the bytes it receives.
 */
#include "framework/core/assets.hpp"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace framework {

std::optional<Bytes> brotli_decompress(std::span<std::uint8_t const> stream)
{
    // The deleter frees the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;
    Bytes out;
    out.reserve(stream.size());
    constexpr std::size_t window = 4096;
    std::uint8_t output[window];
    std::size_t offset = 0;
    while (true) {
        // Input goes in by windows: a stream of 10000 bytes is fed as 4096, 4096 and 1808.
        std::size_t chunk = std::min(window, stream.size() - offset);
        std::size_t available_in = chunk;
        std::uint8_t const* next_in = stream.data() + offset;
        BrotliDecoderResult result;
        // One input window can expand to many output windows, so the output is drained before more
        // input is taken.
        do {
            std::size_t available_out = window;
            std::uint8_t* next_out = output;
            result = BrotliDecoderDecompressStream(
                decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            out.insert(out.end(), output, next_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Only the bytes the decoder consumed count; leftovers are offered again in the next
        // window.
        offset += chunk - available_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return std::nullopt;
        // Needs more input: none left means the stream was cut short.
        if (offset >= stream.size())
            return std::nullopt;
    }
}

template <typename Entry>
static Entry const* find_by_key(std::span<Entry const> entries, std::string_view key)
{
    // lower_bound gives the first key not less than the wanted one, so equality is checked too.
    // Unsorted entries would be missed.
    auto it = std::ranges::lower_bound(entries, key, {}, &Entry::key);
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<Bytes> Assets::get(std::string_view key) const
{
    auto const* entry = find_by_key(m_table.entries, key);
    if (!entry)
        return std::nullopt;
    return brotli_decompress(entry->data);
}

std::vector<std::string> Assets::csp_hashes(std::string_view page_key) const
{
    // A page without its own entry still gets the shared script hashes.
    std::vector<std::string> hashes(m_table.script_hashes.begin(), m_table.script_hashes.end());
    if (auto const* page = find_by_key(m_table.pages, page_key))
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

}
