// The sign-in plugin (`auth`): seventeen commands run as tasks on the shared
// runtime, three state holders registered at setup (the parked sign-in, the
// pending browser sign-in, the pending registration), and the completion of
// a browser sign-in from its deep link.
#pragma once

#include "plugins/auth/types.hpp"

#include "framework/core/app.hpp"

#include <memory>
#include <string>

namespace kelvora::auth {

// The plugin, talking to `provider`.
std::unique_ptr<framework::Plugin> init(Provider provider);

// Starts the completion of one `kelvorahub://callback` URL as a task; the
// outcome is announced through the plugin's events.
void complete_callback(framework::AppHandle const& app, std::string url);

}
