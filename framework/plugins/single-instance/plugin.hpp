// The single-instance plugin: in a second start it hands the command line and
// working directory to the running instance and ends the process with status
// 0 while the application is built, before any window exists. The running
// instance calls the callback on the main thread.
#pragma once

#include "framework/core/app.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework::single_instance {

using Callback = std::function<void(AppHandle&, std::vector<std::string> arguments, std::string cwd)>;

std::unique_ptr<Plugin> init(Callback callback);

}
