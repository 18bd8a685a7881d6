#include "acl/url.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

namespace framework::acl {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s)
{
    std::string out(s);
    std::ranges::transform(out, out.begin(), to_lower);
    return out;
}

int hex_value(char c)
{
    if (is_ascii_digit(c))
        return c - '0';
    return to_lower(c) - 'a' + 10;
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
            || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (in_encode_set(c, set))
            out += fmt::format("%{:02X}", c);
        else
            out += ch;
    }
    return out;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// One part of an IPv4 address: decimal, 0x-hex or 0-octal; nullopt when invalid.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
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
        if (radix == 16 && is_ascii_hex(c))
            digit = hex_value(c);
        else if (is_ascii_digit(c) && c - '0' < radix)
            digit = c - '0';
        else
            return std::nullopt;
        // Saturate: anything this large is out of range anyway.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
            std::uint64_t { 1 } << 40);
    }
    return value;
}

bool ends_in_a_number(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit))
        return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')
        && parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::unexpected(fmt::format("invalid IPv4 address: {}", host));
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::unexpected(fmt::format("invalid IPv4 address: {}", host));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::unexpected(fmt::format("invalid IPv4 address: {}", host));
    }
    std::uint64_t limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::unexpected(fmt::format("invalid IPv4 address: {}", host));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
        address & 0xFF);
}

std::expected<std::array<std::uint16_t, 8>, std::string> parse_ipv6(std::string_view input)
{
    auto fail = [&] { return std::unexpected(fmt::format("invalid IPv6 address: {}", input)); };
    std::array<std::uint16_t, 8> address {};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':')
            return fail();
        i = 2;
        compress = ++piece;
    }
    while (i < input.size()) {
        if (piece == 8)
            return fail();
        if (at(i) == ':') {
            if (compress)
                return fail();
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex(at(i))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            if (length == 0 || piece > 6)
                return fail();
            i -= length;
            int numbers_seen = 0;
            while (i < input.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(i) == '.' && numbers_seen < 4)
                        ++i;
                    else
                        return fail();
                }
                if (!is_ascii_digit(at(i)))
                    return fail();
                while (is_ascii_digit(at(i))) {
                    unsigned number = static_cast<unsigned>(at(i) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return fail();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return fail();
                    ++i;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return fail();
            break;
        }
        if (at(i) == ':') {
            ++i;
            if (i >= input.size())
                return fail();
        } else if (i < input.size()) {
            return fail();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        auto swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    return address;
}

std::string serialize_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0)
            ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run ? run : 1;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

bool is_forbidden_host_code_point(char c)
{
    switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char c)
{
    auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || u < 0x20 || u == '%' || u == 0x7F;
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool special)
{
    if (input.starts_with('[')) {
        if (!input.ends_with(']'))
            return std::unexpected(fmt::format("invalid IPv6 address: {}", input));
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(address.error());
        return serialize_ipv6(*address);
    }
    if (!special) {
        if (std::ranges::any_of(input, is_forbidden_host_code_point))
            return std::unexpected(fmt::format("invalid host: {}", input));
        return percent_encode(input, EncodeSet::C0Control);
    }
    auto domain = lower(percent_decode(input));
    if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::unexpected(fmt::format("international host names are not supported: {}", input));
    if (domain.empty() || std::ranges::any_of(domain, is_forbidden_domain_code_point))
        return std::unexpected(fmt::format("invalid host: {}", input));
    if (ends_in_a_number(domain))
        return parse_ipv4(domain);
    return domain;
}

bool is_single_dot(std::string_view s)
{
    auto l = lower(s);
    return l == "." || l == "%2e";
}

bool is_double_dot(std::string_view s)
{
    auto l = lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A hierarchical path: `input` starts with a separator or is empty.
std::string parse_path(std::string_view input, bool special)
{
    if (input.empty())
        return special ? "/" : "";
    std::vector<std::string> segments;
    std::string raw(input.substr(1));
    if (special)
        std::ranges::replace(raw, '\\', '/');
    auto pieces = split(raw, '/');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool last = i + 1 == pieces.size();
        if (is_double_dot(pieces[i])) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(pieces[i])) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(percent_encode(pieces[i], EncodeSet::Path));
        }
    }
    std::string out;
    for (auto const& segment : segments)
        out += "/" + segment;
    return out.empty() ? "/" : out;
}

std::string clean_input(std::string_view input)
{
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    std::string out;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    return out;
}

}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += fmt::format(":{}", *port);
    } else if (path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::expected<Url, std::string> parse_url(std::string_view raw_input)
{
    auto const input = clean_input(raw_input);
    auto fail = [&](std::string_view why) { return std::unexpected(fmt::format("invalid URL {}: {}", raw_input, why)); };

    auto colon = input.find(':');
    if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(input[0]))
        return fail("no scheme");
    Url url;
    for (char c : std::string_view(input).substr(0, colon)) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return fail("no scheme");
        url.scheme += to_lower(c);
    }
    std::string_view rest = std::string_view(input).substr(colon + 1);
    bool const special = url.special();

    auto fragment_at = rest.find('#');
    if (fragment_at != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(fragment_at + 1), EncodeSet::Fragment);
        rest = rest.substr(0, fragment_at);
    }
    auto query_at = rest.find('?');
    if (query_at != std::string_view::npos) {
        url.query = percent_encode(rest.substr(query_at + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, query_at);
    }

    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority;
    if (special && url.scheme != "file") {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        has_authority = true;
    } else {
        has_authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
        if (has_authority)
            rest.remove_prefix(2);
    }

    if (!has_authority) {
        if (url.scheme == "file")
            url.host = "";
        if (url.scheme == "file" || rest.starts_with('/'))
            url.path = parse_path(rest.empty() || is_slash(rest.front()) ? rest : "/" + std::string(rest), special);
        else
            url.path = percent_encode(rest, EncodeSet::C0Control);
        return url;
    }

    auto authority_end = std::ranges::find_if(rest, is_slash) - rest.begin();
    auto authority = rest.substr(0, static_cast<std::size_t>(authority_end));
    auto path = rest.substr(static_cast<std::size_t>(authority_end));

    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        auto split_at = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, split_at), EncodeSet::Userinfo);
        if (split_at != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(split_at + 1), EncodeSet::Userinfo);
        authority = authority.substr(at + 1);
    }

    std::size_t host_end = 0;
    bool in_brackets = false;
    for (; host_end < authority.size(); ++host_end) {
        char c = authority[host_end];
        if (c == '[')
            in_brackets = true;
        else if (c == ']')
            in_brackets = false;
        else if (c == ':' && !in_brackets)
            break;
    }
    auto host_text = authority.substr(0, host_end);
    if (host_end < authority.size()) {
        auto port_text = authority.substr(host_end + 1);
        if (!std::ranges::all_of(port_text, is_ascii_digit))
            return fail("invalid port");
        if (!port_text.empty()) {
            unsigned long port = 0;
            for (char c : port_text) {
                port = port * 10 + static_cast<unsigned long>(c - '0');
                if (port > 65535)
                    return fail("invalid port");
            }
            if (default_port(url.scheme) != port)
                url.port = static_cast<std::uint16_t>(port);
        }
    }

    if (url.scheme == "file") {
        if (url.port || !url.username.empty() || !url.password.empty())
            return fail("file URLs take no port or credentials");
        if (host_text.empty()) {
            url.host = "";
        } else {
            auto host = parse_host(host_text, true);
            if (!host)
                return fail(host.error());
            url.host = *host == "localhost" ? "" : *host;
        }
    } else if (host_text.empty()) {
        if (special)
            return fail("missing host");
        if (url.port || !url.username.empty() || !url.password.empty())
            return fail("credentials or port without a host");
        url.host = "";
    } else {
        auto host = parse_host(host_text, special);
        if (!host)
            return fail(host.error());
        url.host = *host;
    }
    url.path = parse_path(path, special);
    return url;
}

}
