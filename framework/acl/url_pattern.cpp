#include "framework/acl/url_pattern.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace framework::acl {

namespace {

    char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool is_name_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '$';
    }

    // Position of the first of `delimiters` outside parentheses and escapes, from `from`.
    std::size_t find_top_level(std::string_view text, std::string_view delimiters, std::size_t from = 0)
    {
        int depth = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (depth == 0 && delimiters.find(c) != std::string_view::npos) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    std::string regex_escape(std::string_view text)
    {
        std::string out;
        for (char c : text) {
            if (std::string_view(".^$|?*+()[]{}\\").find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
        return out;
    }

}

UrlPattern::Component UrlPattern::Component::wildcard()
{
    Component component;
    component.m_parts.push_back({ Part::Kind::Wildcard, {} });
    return component;
}

std::expected<UrlPattern::Component, std::string> UrlPattern::Component::parse(
    std::string_view text, bool lower_literals)
{
    Component component;
    auto literal = [&](char c) {
        if (component.m_parts.empty() || component.m_parts.back().kind != Part::Kind::Literal)
            component.m_parts.push_back({ Part::Kind::Literal, {} });
        component.m_parts.back().text += lower_literals ? to_lower(c) : c;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool after_group = !component.m_parts.empty() && component.m_parts.back().kind != Part::Kind::Literal;
        if (c == '\\') {
            if (i + 1 == text.size())
                return std::unexpected("trailing escape");
            literal(text[++i]);
        } else if (c == '*') {
            component.m_parts.push_back({ Part::Kind::Wildcard, {} });
        } else if (c == '(') {
            std::size_t start = i + 1;
            int depth = 1;
            bool in_class = false;
            for (++i; i < text.size() && depth > 0; ++i) {
                if (text[i] == '\\')
                    ++i;
                else if (in_class)
                    in_class = text[i] != ']';
                else if (text[i] == '[')
                    in_class = true;
                else if (text[i] == '(')
                    ++depth;
                else if (text[i] == ')')
                    --depth;
            }
            if (depth != 0)
                return std::unexpected("unbalanced parenthesis");
            --i;
            auto body = text.substr(start, i - start);
            if (body.empty())
                return std::unexpected("empty regular expression");
            component.m_parts.push_back({ Part::Kind::Regex, std::string(body) });
        } else if (c == '{' || c == '}') {
            return std::unexpected("groups are not supported");
        } else if (c == ':' && i + 1 < text.size() && is_name_char(text[i + 1])) {
            return std::unexpected("named groups are not supported");
        } else if ((c == '?' || c == '+') && after_group) {
            return std::unexpected("modifiers are not supported");
        } else {
            literal(c);
        }
    }
    if (std::ranges::any_of(component.m_parts, [](Part const& p) { return p.kind == Part::Kind::Regex; })) {
        std::string source;
        for (auto const& part : component.m_parts) {
            switch (part.kind) {
            case Part::Kind::Literal:
                source += regex_escape(part.text);
                break;
            case Part::Kind::Wildcard:
                source += "(.*)";
                break;
            case Part::Kind::Regex:
                source += "(" + part.text + ")";
                break;
            }
        }
        try {
            component.m_regex = std::make_shared<std::regex const>(source, std::regex::ECMAScript);
        } catch (std::regex_error const& error) {
            return std::unexpected(fmt::format("invalid regular expression {}: {}", source, error.what()));
        }
    }
    return component;
}

bool UrlPattern::Component::matches(std::string_view value) const
{
    if (m_regex)
        return std::regex_match(value.begin(), value.end(), *m_regex);
    // Literals and wildcards only: backtrack over the wildcards.
    auto match_from = [&](auto& self, std::size_t part, std::string_view rest) -> bool {
        if (part == m_parts.size())
            return rest.empty();
        auto const& current = m_parts[part];
        if (current.kind == Part::Kind::Literal)
            return rest.starts_with(current.text) && self(self, part + 1, rest.substr(current.text.size()));
        for (std::size_t skip = 0; skip <= rest.size(); ++skip) {
            if (self(self, part + 1, rest.substr(skip)))
                return true;
        }
        return false;
    };
    return match_from(match_from, 0, value);
}

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view text)
{
    auto fail = [&](std::string_view why) {
        return std::unexpected(fmt::format("invalid URL pattern {}: {}", text, why));
    };
    UrlPattern pattern;
    pattern.m_text = std::string(text);

    auto colon = find_top_level(text, ":");
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//")
        return fail("expected <protocol>://");
    auto protocol_text = text.substr(0, colon);
    auto rest = text.substr(colon + 3);

    auto authority_end = std::min(find_top_level(rest, "/?#"), rest.size());
    auto authority = rest.substr(0, authority_end);
    rest = rest.substr(authority_end);
    if (find_top_level(authority, "@") != std::string_view::npos)
        return fail("user names and passwords are not supported");

    std::string_view hostname_text = authority;
    std::optional<std::string_view> port_text;
    std::size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
    if (host_end == std::string_view::npos)
        return fail("unclosed IPv6 address");
    auto port_colon = find_top_level(authority, ":", host_end);
    if (port_colon != std::string_view::npos) {
        hostname_text = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
    }
    if (hostname_text.empty())
        return fail("missing host");

    auto search_at = std::min(find_top_level(rest, "?#"), rest.size());
    std::optional<std::string_view> pathname_text, search_text, hash_text;
    if (search_at > 0)
        pathname_text = rest.substr(0, search_at);
    rest = rest.substr(search_at);
    if (rest.starts_with('?')) {
        auto hash_at = std::min(find_top_level(rest, "#"), rest.size());
        search_text = rest.substr(1, hash_at - 1);
        rest = rest.substr(hash_at);
    }
    if (rest.starts_with('#'))
        hash_text = rest.substr(1);

    auto component
        = [&](UrlPattern::Component& into, std::string_view part, bool lower) -> std::optional<std::string> {
        auto parsed = Component::parse(part, lower);
        if (!parsed)
            return parsed.error();
        into = std::move(*parsed);
        return std::nullopt;
    };

    std::string protocol_lower(protocol_text);
    std::ranges::transform(protocol_lower, protocol_lower.begin(), to_lower);
    if (auto error = component(pattern.m_protocol, protocol_text, true))
        return fail(*error);
    if (auto error = component(pattern.m_hostname, hostname_text, true))
        return fail(*error);

    std::string_view port_value = port_text.value_or("");
    // The scheme's default port, and whether it is special, as the URL parser knows them.
    auto const scheme_probe = net::parse_url(fmt::format("{}://h", protocol_lower));
    bool const special = scheme_probe && scheme_probe->special();
    auto const port_default = special ? scheme_probe->port_or_default() : std::nullopt;
    if (port_default && port_value == fmt::format("{}", *port_default))
        port_value = "";
    if (auto error = component(pattern.m_port, port_value, false))
        return fail(*error);

    if (pathname_text) {
        if (auto error = component(pattern.m_pathname, *pathname_text, false))
            return fail(*error);
    } else if (search_text || hash_text) {
        pattern.m_pathname = *Component::parse(special ? "/" : "", false);
    } else {
        pattern.m_pathname = Component::wildcard();
    }
    if (search_text) {
        if (auto error = component(pattern.m_search, *search_text, false))
            return fail(*error);
    } else {
        pattern.m_search = hash_text ? Component {} : Component::wildcard();
    }
    if (hash_text) {
        if (auto error = component(pattern.m_hash, *hash_text, false))
            return fail(*error);
    } else {
        pattern.m_hash = Component::wildcard();
    }
    pattern.m_username = Component::wildcard();
    pattern.m_password = Component::wildcard();
    return pattern;
}

bool UrlPattern::matches(net::Url const& url) const
{
    return m_protocol.matches(url.scheme) && m_username.matches(url.username)
        && m_password.matches(url.password) && m_hostname.matches(url.host)
        && m_port.matches(url.port ? fmt::format("{}", *url.port) : "") && m_pathname.matches(url.path)
        && m_search.matches(url.query.value_or("")) && m_hash.matches(url.fragment.value_or(""));
}

bool UrlPattern::matches(std::string_view url) const
{
    auto parsed = net::parse_url(url);
    return parsed && matches(*parsed);
}

}
