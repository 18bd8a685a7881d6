// The shell plugin (`shell`): the page's `open` hands a web, mail or phone
// link to the desktop's default application through the opener. Nothing
// else is opened: no local paths, no other schemes, no chosen program.
#pragma once

#include "framework/core/app.hpp"

#include <memory>
#include <string_view>

namespace framework::shell {

// Whether `open` may hand this text to the desktop: an http, https, mailto or tel URL.
bool may_open(std::string_view target);

std::unique_ptr<Plugin> init();

}
