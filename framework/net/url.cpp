/*
 * Turns URL text into the parts of a `Url`, stored normalised and already percent-encoded, and
 * joins them back into text. Both `parse_url` overloads lead to `parse`, which cleans the input,
 * reads the scheme, cuts off fragment and query, and then either borrows the base's authority or
 * reads one from the input. Hosts go through `parse_host`, which chooses between IPv6, opaque,
 * IPv4 and domain, and hierarchical paths through `parse_path`. The scheme has to be set first,
 * because `special()` looks it up and decides how the host, path and query are read. `href` and
 * `origin` encode nothing, so whatever fills a `Url` must store serialised parts.
 */
#include "framework/net/url.hpp"
#include "framework/core/result.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace framework::net {

namespace {

    // Being listed here is what makes a scheme special, so a new row changes how hosts,
    // backslashes, queries and empty paths are read, not just the default port.
    constexpr std::array<std::pair<std::string_view, int>, 5> kSpecial { { { "http", 80 }, { "https", 443 },
        { "ws", 80 }, { "wss", 443 }, { "ftp", 21 } } };

    std::optional<int> default_port(std::string_view scheme)
    {
        for (auto const& [name, port] : kSpecial) {
            if (name == scheme)
                return port;
        }
        return std::nullopt;
    }

    bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_digit(char c) { return c >= '0' && c <= '9'; }
    bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // Needs a character that `is_hex` accepts. Setting bit 0x20 folds upper case into lower: 'B'
    // (0x42) becomes 'b' (0x62), giving 1 + 10 = 11.
    int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

    // Names the part of the URL being written, since each part has its own delimiters to escape.
    // The sets are not nested: Fragment escapes the backtick, Query does not.
    enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

    // Control bytes and those above 0x7E are in every set. '%' is in none, so escapes already in
    // the input survive: "%2F" stays as it is and does not become "%252F".
    bool in_set(unsigned char c, EncodeSet set)
    {
        if (c < 0x20 || c > 0x7E)
            return true;
        auto any = [c](std::string_view chars) {
            return chars.find(static_cast<char>(c)) != std::string_view::npos;
        };
        switch (set) {
        case EncodeSet::C0:
            return false;
        case EncodeSet::Fragment:
            return any(" \"<>`");
        case EncodeSet::Query:
            return any(" \"#<>");
        case EncodeSet::SpecialQuery:
            return any(" \"#<>'");
        case EncodeSet::Path:
            return any(" \"#<>?`{}");
        case EncodeSet::Userinfo:
            return any(" \"#<>?`{}/:;=@[\\]^|");
        }
        return false;
    }

    std::string encode(std::string_view text, EncodeSet set)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(text.size());
        for (char ch : text) {
            // The unsigned value keeps the shift below within the hex table: byte 0xC3 gives
            // indexes 12 and 3, written "%C3".
            auto c = static_cast<unsigned char>(ch);
            if (in_set(c, set)) {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
        return out;
    }

    // Answers at least one part, even for empty text, so callers may use `back()` without a check.
    // Empty parts are kept: "a..b" gives "a", "" and "b". The parts are views and last only as
    // long as the text behind them.
    std::vector<std::string_view> split(std::string_view text, char separator)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (;;) {
            auto at = text.find(separator, start);
            parts.push_back(
                text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
            if (at == std::string_view::npos)
                return parts;
            start = at + 1;
        }
    }

    // An IPv4 number part; values past 2^40 are clamped, which is past every limit.
    std::optional<std::uint64_t> ipv4_number(std::string_view text)
    {
        if (text.empty())
            return std::nullopt;
        // The prefix picks the radix as in C: "0x10" is 16, "010" is 8, and a lone "0" stays
        // decimal. A bare "0x" leaves no digits and reads as 0.
        int radix = 10;
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            radix = 16;
            text.remove_prefix(2);
        } else if (text.size() >= 2 && text[0] == '0') {
            radix = 8;
            text.remove_prefix(1);
        }
        std::uint64_t value = 0;
        for (char c : text) {
            int digit;
            if (radix == 16 && is_hex(c))
                digit = hex_value(c);
            else if (radix == 10 && is_digit(c))
                digit = c - '0';
            else if (radix == 8 && c >= '0' && c <= '7')
                digit = c - '0';
            else
                return std::nullopt;
            // Clamping after each digit keeps the next step far from overflow: 2^40 * 16 + 15
            // still fits easily in 64 bits, however long the text is.
            value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t(1) << 40);
        }
        return value;
    }

    // Decides whether a domain has to be an IPv4 address, going by its last part and ignoring one
    // trailing dot. "1.2.3.4." counts, "4.example" does not.
    bool ends_in_number(std::string_view host)
    {
        auto parts = split(host, '.');
        if (parts.back().empty()) {
            if (parts.size() == 1)
                return false;
            parts.pop_back();
        }
        auto last = parts.back();
        // Catches digits that are no valid number, such as "09" with its octal prefix. "a.09" is
        // then refused by `parse_ipv4` instead of passing as a domain.
        if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit))
            return true;
        return ipv4_number(last).has_value();
    }

    // Accepts one to four parts, where the last one fills all the bytes that the others leave.
    // "127.1" is 127 << 24 plus 1, which is 127.0.0.1.
    std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view host)
    {
        auto parts = split(host, '.');
        if (parts.back().empty() && parts.size() > 1)
            parts.pop_back();
        if (parts.size() > 4)
            return std::unexpected("IPv4 address has too many parts");
        std::vector<std::uint64_t> numbers;
        for (auto part : parts) {
            auto number = ipv4_number(part);
            if (!number)
                return std::unexpected("invalid IPv4 address");
            numbers.push_back(*number);
        }
        for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
            if (numbers[i] > 255)
                return std::unexpected("IPv4 address part out of range");
        }
        // The limit is 2^32 for a single part and 2^8 for four. `split` gives at least one part
        // and more than four were refused above, so the shift stays between 8 and 32.
        std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
        if (numbers.back() >= limit)
            return std::unexpected("IPv4 address part out of range");
        std::uint64_t address = numbers.back();
        for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
            address += numbers[i] << (8 * (3 - i));
        return static_cast<std::uint32_t>(address);
    }

    // Reads the text between the brackets into eight 16-bit pieces. `piece` is the next one to
    // fill, and `compress` is the index just after the zero piece that "::" stands for, or -1
    // while none was seen.
    std::expected<std::array<std::uint16_t, 8>, std::string> parse_ipv6(std::string_view input)
    {
        std::array<std::uint16_t, 8> address {};
        int piece = 0;
        int compress = -1;
        std::size_t at = 0;
        // Gives -1 past the end. Going through `unsigned char` keeps a 0xFF byte from looking like
        // that end.
        auto c = [&]() -> int { return at < input.size() ? static_cast<unsigned char>(input[at]) : -1; };
        auto fail = std::unexpected(std::string("invalid IPv6 address"));
        if (c() == ':') {
            if (at + 1 >= input.size() || input[at + 1] != ':')
                return fail;
            at += 2;
            // "::" takes up at least one zero piece, so the index moves on before it is
            // remembered.
            compress = ++piece;
        }
        while (c() != -1) {
            if (piece == 8)
                return fail;
            if (c() == ':') {
                // A ':' at the start of a round is the second of a "::", the first having been
                // taken after the previous piece. A second "::" would leave the lengths of both
                // gaps open, so it is refused.
                if (compress != -1)
                    return fail;
                ++at;
                compress = ++piece;
                continue;
            }
            int value = 0;
            int length = 0;
            while (length < 4 && c() != -1 && is_hex(static_cast<char>(c()))) {
                value = value * 16 + hex_value(static_cast<char>(c()));
                ++at;
                ++length;
            }
            if (c() == '.') {
                if (length == 0)
                    return fail;
                // The digits just read as hex belong to a dotted IPv4 tail, so they are read again
                // as decimal. The tail fills two pieces, which is why it cannot start after piece
                // 6.
                at -= length;
                if (piece > 6)
                    return fail;
                int seen = 0;
                while (c() != -1) {
                    int part = -1;
                    if (seen > 0) {
                        if (c() == '.' && seen < 4)
                            ++at;
                        else
                            return fail;
                    }
                    if (c() == -1 || !is_digit(static_cast<char>(c())))
                        return fail;
                    while (c() != -1 && is_digit(static_cast<char>(c()))) {
                        int digit = c() - '0';
                        // -1 means no digit yet. A part that is already 0 may take no further
                        // digit, which refuses leading zeros such as "01".
                        if (part == -1)
                            part = digit;
                        else if (part == 0)
                            return fail;
                        else
                            part = part * 10 + digit;
                        if (part > 255)
                            return fail;
                        ++at;
                    }
                    // Two decimal parts share one piece: 192 and 168 give 192 * 256 + 168 =
                    // 0xC0A8. The index therefore moves on after the second and the fourth.
                    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
                    ++seen;
                    if (seen == 2 || seen == 4)
                        ++piece;
                }
                if (seen != 4)
                    return fail;
                break;
            }
            if (c() == ':') {
                ++at;
                // A single ':' at the end is refused, while "1::" goes on, as its second ':' is
                // still to be read.
                if (c() == -1)
                    return fail;
            } else if (c() != -1) {
                return fail;
            }
            address[piece++] = static_cast<std::uint16_t>(value);
        }
        if (compress != -1) {
            // Moves the pieces read after "::" to the end, last one first, and leaves zeros in the
            // gap. For "1::2", `piece` is 3 and `compress` is 2, so one swap puts the 2 from index
            // 2 at index 7.
            int swaps = piece - compress;
            piece = 7;
            while (piece != 0 && swaps > 0) {
                std::swap(address[piece], address[compress + swaps - 1]);
                --piece;
                --swaps;
            }
        } else if (piece != 8) {
            return fail;
        }
        return address;
    }

    std::string write_ipv6(std::array<std::uint16_t, 8> const& address)
    {
        // Starting at length 1 means a lone zero piece is never shortened, and the strict
        // comparison below keeps the first of equally long runs. 1:0:0:2:0:0:0:3 is written
        // "[1:0:0:2::3]".
        int best = -1, best_length = 1;
        for (int i = 0; i < 8;) {
            int j = i;
            while (j < 8 && address[j] == 0)
                ++j;
            if (j - i > best_length) {
                best = i;
                best_length = j - i;
            }
            i = j == i ? i + 1 : j;
        }
        std::string out = "[";
        bool ignore0 = false;
        for (int i = 0; i < 8; ++i) {
            if (ignore0 && address[i] == 0)
                continue;
            ignore0 = false;
            if (i == best) {
                // A run after the first piece already has one ':' behind its predecessor and needs
                // just one more.
                out += i == 0 ? "::" : ":";
                ignore0 = true;
                continue;
            }
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%x", address[i]);
            out += buffer;
            if (i != 7)
                out += ':';
        }
        return out + "]";
    }

    bool forbidden_host(char c)
    {
        // The length is given because the set begins with a NUL, at which a view of the bare
        // literal would end.
        return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
    }

    // Fills the host fields of `url`, whose scheme must already be set. `parse` handles an empty
    // host itself and does not pass it here.
    std::expected<void, std::string> parse_host(Url& url, std::string_view input)
    {
        if (!input.empty() && input.front() == '[') {
            // A lone "[" fails this test too, so at least two characters remain and the length
            // below cannot wrap round.
            if (input.back() != ']')
                return std::unexpected("invalid IPv6 address");
            auto address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
            url.host_kind = Url::HostKind::Ipv6;
            url.host = write_ipv6(address);
            return {};
        }
        if (!url.special()) {
            for (char c : input) {
                if (forbidden_host(c))
                    return std::unexpected("invalid host character");
            }
            url.host_kind = Url::HostKind::Opaque;
            url.host = encode(input, EncodeSet::C0);
            return {};
        }
        std::string domain;
        // Decoding comes before the tests, so an escaped delimiter is judged as the byte it stands
        // for: "ex%41mple.com" becomes "example.com", while "a%2Fb" is refused. A '%' still left
        // after this single pass is refused as well.
        for (char c : percent_decode(input)) {
            if (static_cast<unsigned char>(c) > 0x7E)
                return std::unexpected("internationalised domain names are not supported");
            if (forbidden_host(c) || static_cast<unsigned char>(c) < 0x20 || c == '%' || c == 0x7F)
                return std::unexpected("invalid domain character");
            domain += lower(c);
        }
        if (domain.empty())
            return std::unexpected("empty host");
        if (ends_in_number(domain)) {
            auto address = TRY(parse_ipv4(domain));
            url.host_kind = Url::HostKind::Ipv4;
            url.ipv4 = address;
            url.host = std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 255) + '.'
                + std::to_string((address >> 8) & 255) + '.' + std::to_string(address & 255);
            return {};
        }
        url.host_kind = Url::HostKind::Domain;
        url.host = std::move(domain);
        return {};
    }

    bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

    // An escaped dot counts as a dot in either case, so ".%2E" also climbs one segment.
    bool double_dot(std::string_view s)
    {
        std::string l;
        for (char c : s)
            l += lower(c);
        return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
    }

    // Reads `input` as path segments appended to `segments` (already serialised)
    // and writes the path.
    std::string parse_path(std::string_view input, bool special, std::vector<std::string> segments = {})
    {
        auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
        if (!input.empty() && is_separator(input.front()))
            input.remove_prefix(1);
        std::string buffer;
        // The loop runs one step past the last character to flush the final segment. Empty input
        // thus gives one empty segment and the path "/".
        for (std::size_t i = 0; i <= input.size(); ++i) {
            bool end = i == input.size();
            if (end || is_separator(input[i])) {
                if (double_dot(buffer)) {
                    // With nothing left to drop, ".." has no effect, so a path cannot climb above
                    // its root: "/../x" is "/x".
                    if (!segments.empty())
                        segments.pop_back();
                    // Dots at the very end leave a trailing slash: "/a/b/.." becomes "/a/", not
                    // "/a".
                    if (end)
                        segments.emplace_back();
                } else if (single_dot(buffer)) {
                    if (end)
                        segments.emplace_back();
                } else {
                    segments.push_back(encode(buffer, EncodeSet::Path));
                }
                buffer.clear();
            } else {
                buffer += input[i];
            }
        }
        std::string path;
        for (auto const& segment : segments)
            path += '/' + segment;
        return path;
    }

}

bool Url::special() const { return default_port(scheme).has_value(); }

// `parse` leaves `port` empty when the text names the scheme's default, so a caller that needs a
// number has to ask here. A scheme outside the table with no port answers nothing.
std::optional<std::uint16_t> Url::port_or_default() const
{
    if (port)
        return port;
    if (auto standard = default_port(scheme))
        return static_cast<std::uint16_t>(*standard);
    return std::nullopt;
}

std::string Url::href() const
{
    std::string out = scheme + ':';
    if (host_kind != HostKind::None) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ':' + password;
            out += '@';
        }
        out += host;
        if (port)
            out += ':' + std::to_string(*port);
    } else if (path.starts_with("//")) {
        // Without a host, a path such as "//x" would be read back as an authority. "foo:/.//x"
        // parses to the same path again, as the single dot is dropped.
        out += "/.";
    }
    out += path;
    // Presence counts, not content: an empty query still writes its '?', and likewise an empty
    // fragment its '#'.
    if (query)
        out += '?' + *query;
    if (fragment)
        out += '#' + *fragment;
    return out;
}

std::string Url::origin() const
{
    if (!special() || scheme == "file")
        return "null";
    std::string out = scheme + "://" + host;
    if (port)
        out += ':' + std::to_string(*port);
    return out;
}

namespace {

    // The length of the scheme when `input` begins with one and a ':'.
    std::optional<std::size_t> scheme_length(std::string_view input)
    {
        if (input.empty() || !is_alpha(input.front()))
            return std::nullopt;
        // Stops at the first character a scheme cannot hold, so the colon in "a/b:c" does not
        // count. "localhost:8080" does begin with a scheme by this rule, of length 9.
        std::size_t colon = 0;
        while (colon < input.size()
            && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' || input[colon] == '-'
                || input[colon] == '.'))
            ++colon;
        if (colon == input.size() || input[colon] != ':')
            return std::nullopt;
        return colon;
    }

    // True for URLs such as "mailto:x", whose path is plain text without segments, so a relative
    // path has nothing to be resolved against.
    bool opaque_path(Url const& url)
    {
        return url.host_kind == Url::HostKind::None && !url.path.starts_with('/');
    }

    // `base` may be null, in which case a text without a scheme is refused. The order of the steps
    // matters, as each one cuts its part off `input` and leaves the rest to the next.
    std::expected<Url, std::string> parse(std::string_view raw, Url const* base)
    {
        while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
            raw.remove_prefix(1);
        while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
            raw.remove_suffix(1);
        // TAB, LF and CR vanish wherever they stand, before any delimiter is looked for, so a
        // scheme split by a line break is still found. `input` is a view of this string, which
        // must outlive it.
        std::string text;
        for (char c : raw) {
            if (c != '\t' && c != '\n' && c != '\r')
                text += c;
        }
        std::string_view input = text;

        Url url;
        // A reference read within the base's authority (and maybe its path).
        bool relative = false;
        if (auto colon = scheme_length(input)) {
            for (char c : input.substr(0, *colon))
                url.scheme += lower(c);
            input.remove_prefix(*colon + 1);
            if (url.scheme == "file")
                return std::unexpected("file URLs are not supported");
            // With the base's own special scheme, "http:b" is a relative path. Against a base of
            // another scheme the same text names the host "b".
            relative = base && url.special() && base->scheme == url.scheme;
        } else {
            if (!base)
                return std::unexpected("relative URL without a base");
            if (opaque_path(*base)) {
                if (!input.starts_with('#'))
                    return std::unexpected("relative URL with a base that cannot have one");
                // An opaque base lends everything, its query included, and just the fragment is
                // replaced.
                url = *base;
                url.fragment = encode(input.substr(1), EncodeSet::Fragment);
                return url;
            }
            url.scheme = base->scheme;
            relative = true;
        }

        // The fragment goes first, since a '?' behind the '#' belongs to it: "a#b?c" has no query.
        // Cutting both before the authority is read also keeps any '/' or '@' in them from being
        // taken for a delimiter.
        auto fragment_at = input.find('#');
        if (fragment_at != std::string_view::npos) {
            url.fragment = encode(input.substr(fragment_at + 1), EncodeSet::Fragment);
            input = input.substr(0, fragment_at);
        }
        auto query_at = input.find('?');
        if (query_at != std::string_view::npos) {
            url.query = encode(
                input.substr(query_at + 1), url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            input = input.substr(0, query_at);
        }

        bool special = url.special();
        if (relative) {
            std::size_t separators = 0;
            while (separators < input.size()
                && (input[separators] == '/' || (special && input[separators] == '\\')))
                ++separators;
            // Two separators begin an authority of the reference's own; fewer keep the base's.
            if (separators < 2) {
                // The base's parts are already serialised and are copied as they are.
                url.username = base->username;
                url.password = base->password;
                url.host_kind = base->host_kind;
                url.host = base->host;
                url.ipv4 = base->ipv4;
                url.port = base->port;
                if (separators == 1) {
                    url.path = parse_path(input, special);
                } else if (input.empty()) {
                    // An empty path keeps the base's, and its query too unless the reference has
                    // one: "?x" changes the query alone. The base's fragment is not taken over.
                    url.path = base->path;
                    if (!url.query)
                        url.query = base->query;
                } else {
                    std::vector<std::string> segments;
                    if (base->path.starts_with('/')) {
                        for (auto segment : split(std::string_view(base->path).substr(1), '/'))
                            segments.emplace_back(segment);
                        // Drops what follows the base's last slash: "c" against "/a/b" gives
                        // "/a/c". There is always a part to drop, because `split` never answers an
                        // empty list.
                        segments.pop_back();
                    }
                    url.path = parse_path(input, special, std::move(segments));
                }
                return url;
            }
        }

        bool has_authority = false;
        if (special) {
            while (!input.empty() && (input.front() == '/' || input.front() == '\\'))
                input.remove_prefix(1);
            has_authority = true;
        } else if (input.starts_with("//")) {
            input.remove_prefix(2);
            has_authority = true;
        }

        if (has_authority) {
            auto end = special ? input.find_first_of("/\\") : input.find('/');
            auto authority = input.substr(0, end);
            input = end == std::string_view::npos ? std::string_view {} : input.substr(end);
            // The last '@' ends the credentials: in "a@b@c" the host is "c" and the user name is
            // stored as "a%40b".
            auto at = authority.rfind('@');
            if (at != std::string_view::npos) {
                auto userinfo = authority.substr(0, at);
                // The first ':' parts user name and password, and later ones belong to the
                // password: "u:p:q" stores "p%3Aq".
                auto split_at = userinfo.find(':');
                url.username = encode(userinfo.substr(0, split_at), EncodeSet::Userinfo);
                if (split_at != std::string_view::npos)
                    url.password = encode(userinfo.substr(split_at + 1), EncodeSet::Userinfo);
                authority.remove_prefix(at + 1);
                if (authority.empty())
                    return std::unexpected("missing host after credentials");
            }
            // Colons inside brackets are part of an IPv6 address, so for "[::1]:80" the host ends
            // at index 5, before the port's colon.
            std::size_t host_end = 0;
            bool bracket = false;
            while (host_end < authority.size() && (authority[host_end] != ':' || bracket)) {
                if (authority[host_end] == '[')
                    bracket = true;
                else if (authority[host_end] == ']')
                    bracket = false;
                ++host_end;
            }
            auto host = authority.substr(0, host_end);
            if (host.empty()) {
                if (special)
                    return std::unexpected("empty host");
                if (host_end < authority.size() || !url.username.empty() || !url.password.empty())
                    return std::unexpected("empty host");
                url.host_kind = Url::HostKind::Opaque;
            } else if (auto parsed = parse_host(url, host); !parsed) {
                return std::unexpected(parsed.error());
            }
            if (host_end < authority.size()) {
                auto digits = authority.substr(host_end + 1);
                std::uint32_t port = 0;
                for (char c : digits) {
                    if (!is_digit(c))
                        return std::unexpected("invalid port number");
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    // Checking after each digit keeps the number from overflowing: at most 65535 *
                    // 10 + 9 is ever reached.
                    if (port > 65535)
                        return std::unexpected("port number out of range");
                }
                if (!digits.empty() && default_port(url.scheme) != static_cast<int>(port))
                    url.port = static_cast<std::uint16_t>(port);
            }
            url.path = (special || !input.empty()) ? parse_path(input, special) : std::string {};
        } else if (input.starts_with("/")) {
            url.path = parse_path(input, false);
        } else {
            // An opaque path is not split, so dots and slashes inside it stay as written.
            url.path = encode(input, EncodeSet::C0);
        }
        return url;
    }

}

std::expected<Url, std::string> parse_url(std::string_view input) { return parse(input, nullptr); }

std::expected<Url, std::string> parse_url(std::string_view input, Url const& base)
{
    return parse(input, &base);
}

// Decodes in a single pass and leaves a '%' without two hex digits as it is: "%2541" gives "%41"
// and "100%" is unchanged. The result can hold any byte, NUL included, and need not be valid
// UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Escapes everything but letters, digits and "-._~", delimiters and '%' included, so text can be
// put into one component without ending it. Unlike `encode` it must run just once: a second pass
// turns "%20" into "%2520".
std::string percent_encode_component(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_alpha(ch) || is_digit(ch) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}
