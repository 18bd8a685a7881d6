// The `log` plugin: owns the application's Logger, points it at the
// application log directory when the application is built, installs it as
// the framework's log sink, and takes the page's records (`plugin:log|log`).
#pragma once

#include "framework/plugins/log/log.hpp"

#include "framework/core/app.hpp"

#include <memory>

namespace framework::log {

// `settings.directory` is filled in from the application log directory.
std::unique_ptr<Plugin> plugin(Settings settings);

}
