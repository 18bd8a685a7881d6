// The notification plugin (`notification`): desktop notifications through the
// freedesktop notification service on the session bus. Permission is always
// granted on the desktop; notifications this run has shown are tracked until
// the service reports them closed. Channels and action types belong to mobile
// systems and are refused.
//
// Threads: commands arrive on the main thread; bus replies return there.
#pragma once

#include "framework/core/app.hpp"

#include <memory>

namespace framework::notification {

std::unique_ptr<Plugin> init();

}
