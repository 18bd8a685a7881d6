/*
 * Checks which URLs a parsed pattern accepts and which pattern texts the parser refuses. The
 * matching tests go through `matches`, which parses a pattern and tries one URL, so a pattern that
 * fails to parse is reported as a failure of its own and not as a mere mismatch.
 */
#include "framework/acl/url_pattern.hpp"

#include <gtest/gtest.h>

using framework::acl::UrlPattern;

namespace {

bool matches(char const* pattern, char const* url)
{
    auto parsed = UrlPattern::parse(pattern);
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    // The `string_view` argument picks the overload that takes text and parses the URL itself, so
    // text that is no URL yields false.
    return parsed && parsed->matches(std::string_view(url));
}

}

TEST(UrlPattern, ComponentsAndWildcards)
{
    struct Case {
        char const* pattern;
        char const* url;
        bool matches;
    };
    Case const cases[] = {
        { "https://hub.example/**", "https://hub.example", true },
        { "https://hub.example/**", "https://HUB.example:443/a/b?x=1#f", true },
        { "https://hub.example/**", "https://hub.example:8443/", false },
        { "https://hub.example/**", "http://hub.example/", false },
        { "https://hub.example/**", "https://hub.example.evil/", false },
        { "https://hub.example/**", "https://user:pw@hub.example/", true },
        { "https://127.0.0.1:8443/**", "https://127.0.0.1:8443/api", true },
        { "https://127.0.0.1:8443/**", "https://127.0.0.1/api", false },
        { "http://*:7125/**", "http://printer.local:7125/server/info", true },
        { "http://*:7125/**", "http://printer.local:71250/", false },
        { "http://*:7125/**", "http://[::1]:7125/", true },
        // A host without a port means the default port; `:*` means any.
        { "http://100.64.*/**", "http://100.64.1.2/", true },
        { "http://100.64.*/**", "http://100.64.1.2:80/", true },
        { "http://100.64.*/**", "http://100.64.1.2:8081/", false },
        { "http://100.64.*:*/**", "http://100.64.1.2:8081/", true },
        { "http://100.64.*:*/**", "http://100.65.1.2:8081/", false },
        { "HTTP://Hub.Example:443/x", "https://hub.example/x", false },
        { "https://hub.example:443/x", "https://hub.example/x", true },
        { "https://hub.example/x", "https://hub.example/x/y", false },
        { "https://hub.example/x", "https://hub.example/x?q", true },
        { "https://hub.example/x?a#b", "https://hub.example/x?a#b", true },
        { "https://hub.example/x?a#b", "https://hub.example/x?a", false },
        { "http://(10\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://10.0.0.5/", true },
        { "http://(10\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://10.1:9/", true },
        { "http://(10\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://110.0.0.5/", false },
        { "http://(10\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://10.0.0.5.nip.io/", false },
        { "http://(172\\.(?:1[6-9]|2[0-9]|3[01])\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://172.31.0.1:1/", true },
        { "http://(172\\.(?:1[6-9]|2[0-9]|3[01])\\.\\d{1,3}\\.\\d{1,3}):*/**", "http://172.32.0.1/", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

// The refused texts have, in order: no scheme, a named group, a braced group, an unclosed
// parenthesis, user information, an empty host, and an expression that starts with a quantifier.
TEST(UrlPattern, RefusesWhatItDoesNotSupport)
{
    for (char const* text :
        { "hub.example/**", "https://hub.example/:id", "https://hub.example/{a}?", "https://hub.example/(a",
            "https://u@hub.example/", "https://:80/", "https://hub.example/(*)" }) {
        EXPECT_FALSE(UrlPattern::parse(text).has_value()) << text;
    }
}

TEST(UrlPattern, InvalidUrlsNeverMatch)
{
    EXPECT_FALSE(matches("http://*:*/**", "not a url"));
    // The host ends in a number, so it is read as an IPv4 address, and 300 does not fit in a byte;
    // the pattern itself would admit any host and port.
    EXPECT_FALSE(matches("http://*:*/**", "http://300.1.1.1/"));
}
