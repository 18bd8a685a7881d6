#include "acl/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using framework::acl::parse_url;

namespace {

struct Case {
    char const* input;
    std::optional<std::string> href; // nullopt: the parse fails
    char const* host = "";
    char const* path = "";
};

// Expected values as Node's WHATWG `URL` gives them.
Case const kCases[] = {
    { "http://192.168.1.20:7125/server/info", "http://192.168.1.20:7125/server/info", "192.168.1.20", "/server/info" },
    { "HTTP://Hub.Kelvora.TECH:443/a", "http://hub.kelvora.tech:443/a", "hub.kelvora.tech", "/a" },
    { "https://hub.kelvora.tech:443/a?b=1#c", "https://hub.kelvora.tech/a?b=1#c", "hub.kelvora.tech", "/a" },
    { "http://example.com:80", "http://example.com/", "example.com", "/" },
    { "http://example.com:8080", "http://example.com:8080/", "example.com", "/" },
    { "ws://example.com:80/", "ws://example.com/", "example.com", "/" },
    { "http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", "/" },
    { "http://10.1/", "http://10.0.0.1/", "10.0.0.1", "/" },
    { "http://127.1:7125/x", "http://127.0.0.1:7125/x", "127.0.0.1", "/x" },
    { "http://0300.0250.1.1/", "http://192.168.1.1/", "192.168.1.1", "/" },
    { "http://4294967295/", "http://255.255.255.255/", "255.255.255.255", "/" },
    { "http://0/", "http://0.0.0.0/", "0.0.0.0", "/" },
    { "http://10.0.0.5./", "http://10.0.0.5/", "10.0.0.5", "/" },
    { "http://192.168.1.256/", std::nullopt },
    { "http://1.2.3.4.5/", std::nullopt },
    { "http://999999999999/", std::nullopt },
    { "http://4294967296/", std::nullopt },
    { "http://user:pass@10.0.0.5:80/p", "http://user:pass@10.0.0.5/p", "10.0.0.5", "/p" },
    { "http://a@b@10.0.0.5/", "http://a%40b@10.0.0.5/", "10.0.0.5", "/" },
    { "http://[::1]:7125/", "http://[::1]:7125/", "[::1]", "/" },
    { "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", "/" },
    { "http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", "/" },
    { "http://[::ffff:192.168.1.1]/", "http://[::ffff:c0a8:101]/", "[::ffff:c0a8:101]", "/" },
    { "http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]", "/" },
    { "http://[::1/", std::nullopt },
    { "http://ex%41mple.com/", "http://example.com/", "example.com", "/" },
    { "http://example.com/a/./b/../c", "http://example.com/a/c", "example.com", "/a/c" },
    { "http://example.com/a/%2e%2E/c", "http://example.com/c", "example.com", "/c" },
    { "http://example.com/a/..", "http://example.com/", "example.com", "/" },
    { "http://example.com/a b/<x>", "http://example.com/a%20b/%3Cx%3E", "example.com", "/a%20b/%3Cx%3E" },
    { "http://example.com\\a\\b", "http://example.com/a/b", "example.com", "/a/b" },
    { "http:example.com/x", "http://example.com/x", "example.com", "/x" },
    { "https:///hub.kelvora.tech/x", "https://hub.kelvora.tech/x", "hub.kelvora.tech", "/x" },
    { "  https://hub.kelvora.tech/\tx\n  ", "https://hub.kelvora.tech/x", "hub.kelvora.tech", "/x" },
    { "http://example.com:65535/", "http://example.com:65535/", "example.com", "/" },
    { "http://example.com:65536/", std::nullopt },
    { "http://example.com:12a/", std::nullopt },
    { "http://exa mple.com/", std::nullopt },
    { "http:///", std::nullopt },
    { "relative/path", std::nullopt },
    { "mailto:someone@example.com", "mailto:someone@example.com", "", "someone@example.com" },
    { "tel:+123", "tel:+123", "", "+123" },
    { "foo://Host/Path", "foo://Host/Path", "Host", "/Path" },
    { "file:///etc/passwd", "file:///etc/passwd", "", "/etc/passwd" },
    { "http://kelvora.tech?x#y", "http://kelvora.tech/?x#y", "kelvora.tech", "/" },
    { "http://example.com/\xC3\xA9?q=\xC3\xA9#\xC3\xA9", "http://example.com/%C3%A9?q=%C3%A9#%C3%A9", "example.com",
        "/%C3%A9" },
    { "http://example.com/?q='\"", "http://example.com/?q=%27%22", "example.com", "/" },
    // Node converts international names to punycode; we refuse them.
    { "http://\xE4\xBE\x8B\xE3\x81\x88.jp/", std::nullopt },
};

}

TEST(Url, ParsesLikeTheWhatwgStandard)
{
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url->href(), *c.href);
        EXPECT_EQ(url->host.value_or(""), c.host);
        EXPECT_EQ(url->path, c.path);
    }
}

TEST(Url, DropsOnlyTheDefaultPort)
{
    EXPECT_FALSE(parse_url("https://a.example:443/")->port.has_value());
    EXPECT_EQ(parse_url("http://a.example:443/")->port, 443);
    EXPECT_EQ(parse_url("http://a.example:0/")->port, 0);
}
