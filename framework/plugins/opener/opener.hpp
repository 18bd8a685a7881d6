// The opener plugin (`opener`): opens URLs and paths with the desktop's
// default application. The page's `open_url` is judged by its command scope
// (glob entries over the whole URL); the backend calls `Opener` directly.
//
// Threads: Opener may be used from any thread; the system launcher starts
// the handler and does not wait for it.
#pragma once

#include "framework/core/app.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace framework::opener {

// Starts the default application for a URI; does not wait for it.
using Launcher = std::function<Result<void>(std::string const& uri)>;

// The desktop's own launcher (GIO's default handler for the URI).
Result<void> launch_default(std::string const& uri);

class Opener {
public:
    Result<void> open_url(std::string const& url) const;
    Result<void> open_path(std::filesystem::path const& path) const;
    // Tests put a recording launcher in place of the desktop's.
    void set_launcher(Launcher launcher);

private:
    mutable std::mutex m_lock; // guards m_launcher
    Launcher m_launcher { launch_default };
};

std::unique_ptr<Plugin> init();

}
