// How the HTTP and opener plugins judge a URL by the scope their command was
// called with. A URL passes when it matches no deny entry and some allow entry.
// HTTP entries are URL patterns (see url_pattern.h); opener entries are globs
// over the URL's serialisation (see glob.h), so an entry without a wildcard
// admits exactly that URL and `/**` at its end any path below the host.
// Immutable after construction; callable from any thread.
#pragma once

#include "framework/acl/grant.hpp"
#include "framework/acl/url_pattern.hpp"
#include "framework/net/url.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace framework::acl {

class HttpScope {
public:
    static std::expected<HttpScope, std::string> compile(CommandScope const& scope);
    bool allows(net::Url const& url) const;

private:
    std::vector<UrlPattern> m_allow;
    std::vector<UrlPattern> m_deny;
};

// Compiles each distinct scope once per process and keeps it. The URL is
// judged as parsed: a caller sends the same parse's `href()`, never the text
// it came from.
bool http_scope_allows(CommandScope const& scope, net::Url const& url);
bool opener_scope_allows(CommandScope const& scope, net::Url const& url);

}
