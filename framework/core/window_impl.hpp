// A native window with its one web view. Main thread only; `window` and
// `view` are null once the window has been destroyed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace framework {

class WindowImpl {
public:
    std::string label;
    GtkWindow* window { nullptr };
    WebKitWebView* view { nullptr };
    GdkWindowState state { static_cast<GdkWindowState>(0) };
};

}
