// The GTK/WebKitGTK side: the web context with the page and IPC schemes, the
// windows with their web views, script evaluation and the event loop.
// Main thread only.
#pragma once

#include "framework/core/context.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

class AppCore;
class WindowImpl;

class WebViewHost {
public:
    explicit WebViewHost(AppCore& core);
    ~WebViewHost();

    void create_window(WindowConfig const& config);
    std::shared_ptr<WindowImpl> window(std::string_view label) const;
    // Evaluates the script in one window's page, or in every page when no label is given.
    void eval(std::optional<std::string> const& label, std::string const& script);
    // Runs the event loop until the last window has closed or quit() was called.
    void run();
    void quit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
