// Serving a page path from the embedded assets: the lookup order with the
// entry-page fallback, the MIME type, and the policy with the script hashes.
#pragma once

#include "framework/core/context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace framework {

struct ServedAsset {
    std::string key;
    Bytes body;
    std::string mime_type;
    std::optional<std::string> csp; // for HTML pages
};

std::optional<ServedAsset> serve_asset(Context const& context, std::string_view path);

// The policy text with `script-src 'self' <hashes>` added.
std::string page_csp(std::string_view policy, std::vector<std::string> const& hashes);

std::string mime_type_for(std::string_view key);

}
