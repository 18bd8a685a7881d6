// The application's build-time configuration: identity, window, content
// security policy, plugin settings, package information, icon and the
// embedded web assets, assembled into the framework's context.
#pragma once

#include "framework/core/context.hpp"

namespace kelvora::config {

// The table generated from the built web interface at build time.
framework::Assets embedded_assets();

// The configuration initializer: everything the context holds, with `assets` moved in.
framework::Context generate_context(framework::Assets assets);

}
