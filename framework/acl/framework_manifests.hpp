// The manifests of the framework itself: `core`, its nine modules
// (`core:app` … `core:window`) and the framework plugins (`deep-link`,
// `dialog`, `http`, `log`, `notification`, `opener`, `process`, `shell`,
// `updater`). Each holds an allow/deny pair per command of its module, with
// two exceptions: the dialog's `allow-ask`, `allow-confirm` and
// `allow-message` all allow `message`, and the opener's `allow-default-urls`
// allows no command but carries the everyday URL schemes as scope.
#pragma once

#include "framework/acl/manifest.hpp"

namespace framework::acl {

void add_framework_manifests(ManifestSet& manifests);

}
