// Operations on a native window and its web view. A Window is a handle
// valid on the main thread only; operations fail once the window is gone.
#pragma once

#include "framework/core/result.hpp"

#include <memory>
#include <string>

namespace framework {

class WindowImpl;

struct Size {
    int width { 0 };
    int height { 0 };
};

struct Position {
    int x { 0 };
    int y { 0 };
};

class Window {
public:
    explicit Window(std::shared_ptr<WindowImpl> impl);

    std::string const& label() const;

    Result<std::string> title() const;
    Result<bool> is_maximized() const;
    Result<bool> is_minimized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_focused() const;
    Result<bool> is_visible() const;
    Result<bool> is_decorated() const;
    Result<bool> is_resizable() const;
    Result<Size> inner_size() const;
    Result<Size> outer_size() const;
    Result<Position> inner_position() const;
    Result<Position> outer_position() const;
    Result<double> scale_factor() const;

    Result<void> close() const;
    Result<void> minimize() const;
    Result<void> unminimize() const;
    Result<void> show() const;
    Result<void> set_focus() const;
    Result<void> toggle_maximize() const;
    Result<void> start_dragging() const;
    Result<void> set_decorations(bool decorated) const;

    WindowImpl& impl() const { return *m_impl; }

private:
    std::shared_ptr<WindowImpl> m_impl;
};

}
