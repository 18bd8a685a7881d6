// URL patterns after the WHATWG URL Pattern standard, in the form the HTTP
// scope uses: `<protocol>://<hostname>[:<port>][<pathname>][?<search>][#<hash>]`
// where each part is made of literal text, `*` (any run of characters within
// that part) and parenthesised ECMAScript regular expressions.
// As in the standard's constructor string, a pattern that names a host but no
// port matches only the scheme's default port, a pattern's default port is
// the same as none, and the parts not written (user name, password, and
// search and hash after a path) match anything. Named groups, `{}` groups and
// modifiers are not supported and make `parse` fail.
// Immutable after parsing; callable from any thread.
#pragma once

#include "framework/net/url.hpp"

#include <expected>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace framework::acl {

class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

    bool matches(net::Url const& url) const;
    // False when `url` is not a valid absolute URL.
    bool matches(std::string_view url) const;

    std::string const& text() const { return m_text; }

private:
    struct Part {
        enum class Kind { Literal, Wildcard, Regex } kind;
        std::string text;
    };

    class Component {
    public:
        static std::expected<Component, std::string> parse(std::string_view text, bool lower_literals);
        static Component wildcard();
        bool matches(std::string_view value) const;

    private:
        std::vector<Part> m_parts;
        // Only built when a part is a regular expression; the rest is matched directly.
        std::shared_ptr<std::regex const> m_regex;
    };

    std::string m_text;
    Component m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
};

}
