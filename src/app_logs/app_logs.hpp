// The application log directory for the user: created when missing and
// opened in the desktop's file manager. Main thread (a command on the
// calling thread); the file manager is not waited for.
#pragma once

#include "framework/core/app_handle.hpp"
#include "framework/core/result.hpp"

namespace kelvora::app_logs {

framework::Result<void> open_logs_folder(framework::AppHandle const& app);

}
