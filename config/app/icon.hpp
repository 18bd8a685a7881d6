// The window icon: 32×32 RGBA pixels compiled into the program.
#pragma once

#include "framework/core/context.hpp"

namespace kelvora::config {

framework::Icon window_icon();

}
