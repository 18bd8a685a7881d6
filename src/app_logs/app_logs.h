// The application log directory for the user: created when missing and
// opened in the desktop's file manager. Main thread (a command on the
// calling thread); the file manager is not waited for.
#pragma once

#include <framework/app_handle.h>
#include <framework/result.h>

namespace kelvora::app_logs {

framework::Result<void> open_logs_folder(framework::AppHandle const& app);

}
