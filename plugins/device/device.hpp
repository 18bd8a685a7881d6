// The device plugin (`device`): settings_get, settings_set, fingerprint,
// mac_address and pc_name, each answered on the thread that delivers the call.
#pragma once

#include "framework/core/app.hpp"

#include <memory>

namespace kelvora::device {

std::unique_ptr<framework::Plugin> init();

}
