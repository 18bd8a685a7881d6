/*
 * Reads a datagram in two stages: the text is split into a map of lower-cased header names, then
 * the notice is filled from that map. The first failed check on the request word, device type,
 * serial, address or model ends the reading with nothing, so a caller never sees a half-filled
 * notice. The remaining vendor headers are optional and leave their field unset or unknown. No
 * state is kept between calls.
 */
#include "libs/kelvora-bambu/ssdp.hpp"

#include "libs/common/printer_network/printer_network.hpp"
#include "libs/common/text/text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <map>

namespace kelvora_bambu::bambu::ssdp {

namespace {

    // What printers send: the device type and the suffix of the vendor headers.
    constexpr std::string_view device_type = "urn:bambulab-com:device:3dprinter:1";
    constexpr std::string_view header_suffix = ".bambu.com";
    constexpr std::size_t max_field = 128;

    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    std::string lowered(std::string_view text)
    {
        std::string out(text);
        std::ranges::transform(out, out.begin(), lower);
        return out;
    }

    bool equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
    }

    bool is_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // The longest prefix of at most `max_field` bytes that ends a character.
    std::string cut(std::string_view value)
    {
        // The byte at `end` is the first one dropped. If it is a UTF-8 continuation byte, the cut
        // would split a character, so the end moves back to that character's lead byte. For a
        // two-byte character at offsets 127 and 128, the result is 127 bytes long.
        if (value.size() <= max_field)
            return std::string(value);
        auto end = max_field;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        return std::string(value.substr(0, end));
    }

    // The word must be given in lower case, since the map's keys were lowered on reading. A header
    // that is present but empty counts as absent.
    std::optional<std::string> field(std::map<std::string, std::string> const& headers, std::string_view word)
    {
        auto found = headers.find(std::string(word) + std::string(header_suffix));
        if (found == headers.end() || found->second.empty())
            return std::nullopt;
        return cut(found->second);
    }

    std::optional<std::uint32_t> dotted_quad(std::string const& text)
    {
        in_addr address {};
        if (inet_pton(AF_INET, text.c_str(), &address) != 1)
            return std::nullopt;
        return ntohl(address.s_addr);
    }

}

std::string_view mode_name(Mode mode)
{
    switch (mode) {
    case Mode::Cloud:
        return "cloud";
    case Mode::Lan:
        return "lan";
    case Mode::Unknown:
        break;
    }
    return "unknown";
}

std::string format_ipv4(std::uint32_t address)
{
    // Takes the highest byte first: 0xC0A80114 splits into 192, 168, 1 and 20.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "."
        + std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::optional<Notice> parse_notify(
    std::span<std::uint8_t const> datagram, std::optional<std::uint32_t> source)
{
    if (datagram.size() > max_datagram)
        return std::nullopt;
    std::string_view text(reinterpret_cast<char const*>(datagram.data()), datagram.size());
    // Text that the lossy conversion would change is refused whole instead of being read in its
    // altered form.
    if (kelvora::text::lossy(text) != text)
        return std::nullopt;

    std::map<std::string, std::string> headers;
    bool first = true;
    // The last line without a newline sets start one past the size, which ends the loop. An empty
    // datagram still makes one pass and is refused there for having no first word.
    for (size_t start = 0; start <= text.size();) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (first) {
            // Only the first word of the request line is checked; the target and protocol version
            // after it are ignored.
            auto words = kelvora::text::split_whitespace(line);
            if (words.empty() || !equal_ignoring_case(words.front(), "NOTIFY"))
                return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty())
            break;
        // Splitting at the first colon keeps later ones in the value, which the device type needs
        // as it contains colons itself. Lines with no colon are skipped, not treated as errors.
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // When a header is repeated, the last one wins.
        headers[lowered(kelvora::text::trim(line.substr(0, colon)))]
            = std::string(kelvora::text::trim(line.substr(colon + 1)));
    }
    if (first)
        return std::nullopt;

    auto nt = headers.find("nt");
    if (nt == headers.end() || !equal_ignoring_case(nt->second, device_type))
        return std::nullopt;
    auto usn = headers.find("usn");
    if (usn == headers.end() || usn->second.size() < 8 || usn->second.size() > 32
        || !std::ranges::all_of(usn->second, is_alnum))
        return std::nullopt;

    Notice notice;
    notice.serial = usn->second;
    // Serials are upper-cased so that one printer announced in different letter case keeps a
    // single identity: 01p00a5678 becomes 01P00A5678.
    std::ranges::transform(notice.serial, notice.serial.begin(),
        [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });

    std::optional<std::uint32_t> host;
    // The address the printer states comes first, but only if it lies in the printer ranges.
    // Otherwise the sender's address is tried under the same rule, and with neither the notice is
    // dropped.
    if (auto location = headers.find("location"); location != headers.end()) {
        host = dotted_quad(location->second);
        if (host && !kelvora::is_printer_network_address(*host))
            host.reset();
    }
    if (!host && source && kelvora::is_printer_network_address(*source))
        host = source;
    if (!host)
        return std::nullopt;
    notice.host = *host;

    auto model = field(headers, "devmodel");
    if (!model)
        return std::nullopt;
    notice.model_code = *model;
    notice.device_name = field(headers, "devname");
    notice.firmware = field(headers, "devversion");

    if (auto connect = headers.find(std::string("devconnect") + std::string(header_suffix));
        connect != headers.end())
        notice.mode = connect->second == "lan" ? Mode::Lan
            : connect->second == "cloud"       ? Mode::Cloud
                                               : Mode::Unknown;
    if (auto bind = headers.find(std::string("devbind") + std::string(header_suffix));
        bind != headers.end()) {
        if (bind->second == "occupied")
            notice.bound = true;
        else if (bind->second == "free")
            notice.bound = false;
    }
    return notice;
}

}
