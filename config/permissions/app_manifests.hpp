// The application's own permission manifests: `__app-acl__` for the 45
// application commands, and `auth`, `device` and `vpn` for the application's
// plugins (an allow/deny pair per command, no default set).
#pragma once

#include "framework/acl/manifest.hpp"

namespace kelvora::config {

void add_app_manifests(framework::acl::ManifestSet& manifests);

}
