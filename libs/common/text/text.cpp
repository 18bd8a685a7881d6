/*
 * Works on byte strings as UTF-8 without ever failing on broken input. The private sequence()
 * decodes one step at a given offset, and lossy, trim and split_whitespace are loops over it that
 * differ in what they do with a broken step: replace it, stop at it, or keep it as ordinary text.
 * The views that trim, split_whitespace and last_component return point into the caller's buffer,
 * which must outlive them.
 */
#include "libs/common/text/text.hpp"

#include <cstdint>

namespace kelvora::text {

namespace {

    constexpr char kReplacement[] = "\xEF\xBF\xBD";

    bool is_space(std::uint32_t cp)
    {
        return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
            || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
            || cp == 0x3000;
    }

    // The length of the valid sequence at `at` (its code point in `cp`), or
    // the length of the invalid prefix to replace as one U+FFFD, negated.
    int sequence(std::string_view text, std::size_t at, std::uint32_t& cp)
    {
        // Reads a byte unchecked, so `at` must be below text.size(). The result is never zero,
        // which lets callers advance by its magnitude and still reach the end.
        auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            cp = c;
            return 1;
        }
        int length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // C0 and C1 could only start overlong forms, and a lead above F4 only values past
        // U+10FFFF.
        if (length == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4)
            return -1;
        // The mask keeps the payload bits of the lead. For E2 82 AC it is 0x0F, so cp goes 0x2,
        // 0x82, 0x20AC.
        cp = c & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            if (at + k >= text.size())
                return -k;
            auto next = static_cast<unsigned char>(text[at + k]);
            // The second byte's range excludes overlong forms, surrogates and
            // values past U+10FFFF, so a bad second byte ends the sequence there.
            bool ok = (next & 0xC0) == 0x80;
            if (k == 1) {
                if (c == 0xE0)
                    ok = next >= 0xA0 && next <= 0xBF;
                else if (c == 0xED)
                    ok = next >= 0x80 && next <= 0x9F;
                else if (c == 0xF0)
                    ok = next >= 0x90 && next <= 0xBF;
                else if (c == 0xF4)
                    ok = next >= 0x80 && next <= 0x8F;
            }
            if (!ok)
                return -k;
            cp = (cp << 6) | (next & 0x3F);
        }
        return length;
    }

}

std::string lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::uint32_t cp = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        int length = sequence(bytes, at, cp);
        if (length > 0) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text += kReplacement;
            at += -length;
        }
    }
    return text;
}

std::string_view trim(std::string_view text)
{
    std::uint32_t cp = 0;
    while (!text.empty()) {
        int length = sequence(text, 0, cp);
        if (length <= 0 || !is_space(cp))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Walks back over at most three continuation bytes to reach the lead of the last
        // character.
        std::size_t start = text.size() - 1;
        while (
            start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        int length = sequence(text, start, cp);
        // The sequence must end exactly at the end of the text. In a space followed by a stray
        // 0x80, the space decodes with length 1 of 2 bytes, so nothing is cut.
        if (length <= 0 || start + length != text.size() || !is_space(cp))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string hex(std::span<unsigned char const> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::vector<std::string_view> split_whitespace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> start;
    std::uint32_t cp = 0;
    for (std::size_t at = 0; at < text.size();) {
        int length = sequence(text, at, cp);
        // Broken bytes count as non-space and stay inside their piece.
        bool space = length > 0 && is_space(cp);
        std::size_t step = length > 0 ? length : -length;
        if (space && start) {
            pieces.push_back(text.substr(*start, at - *start));
            start.reset();
        } else if (!space && !start) {
            start = at;
        }
        at += step;
    }
    if (start)
        pieces.push_back(text.substr(*start));
    return pieces;
}

std::optional<std::string_view> last_component(std::string_view path)
{
    std::string_view last;
    std::size_t at = 0;
    for (;;) {
        auto slash = path.find('/', at);
        auto part = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        // ".." is kept as a candidate and not resolved: "a/../b" gives "b", while "a/.." ends on
        // ".." and gives none.
        if (!part.empty() && part != ".")
            last = part;
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    if (last.empty() || last == "..")
        return std::nullopt;
    return last;
}

}
