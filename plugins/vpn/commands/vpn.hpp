// The VPN plugin (`vpn`): the registration state created at setup and the
// fourteen commands. Three queries answer on the delivering thread; the
// others run as tasks on the shared runtime.
#pragma once

#include "plugins/vpn/platform/backend.hpp"

#include "framework/core/app.hpp"

#include <memory>

namespace kelvora::vpn {

std::unique_ptr<framework::Plugin> init();

// The process's platform backend (the Linux TUN backend with the stored key).
platform::VPNBackend& get_backend();

}
