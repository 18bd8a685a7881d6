/*
 * Carries out window operations as thin GTK calls on the WindowImpl that a handle shares with the
 * host. Apart from label, operations first go through native, which turns a destroyed window into
 * an error that TRY returns to the caller. Minimized and fullscreen come from the recorded state
 * field, while the other queries ask GTK.
 */
#include "framework/core/window_impl.hpp"

#include "framework/core/window.hpp"

namespace framework {

Window::Window(std::shared_ptr<WindowImpl> impl)
    : m_impl(std::move(impl))
{
}

std::string const& Window::label() const { return m_impl->label; }

// The host clears the pointer when the window is destroyed, but the WindowImpl lives on while a
// handle holds it, so this test has to be made anew in each operation.
static Result<GtkWindow*> native(WindowImpl const& impl)
{
    if (!impl.window)
        return std::unexpected("window not found");
    return impl.window;
}

Result<std::string> Window::title() const
{
    auto* window = TRY(native(*m_impl));
    char const* title = gtk_window_get_title(window);
    return std::string(title ? title : "");
}

Result<bool> Window::is_maximized() const { return gtk_window_is_maximized(TRY(native(*m_impl))); }
Result<bool> Window::is_minimized() const
{
    // Called for its check alone: state keeps its last value after the window is destroyed and
    // would otherwise be reported as current.
    TRY(native(*m_impl));
    return (m_impl->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
Result<bool> Window::is_fullscreen() const
{
    TRY(native(*m_impl));
    return (m_impl->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
Result<bool> Window::is_focused() const { return gtk_window_is_active(TRY(native(*m_impl))); }
Result<bool> Window::is_visible() const { return gtk_widget_is_visible(GTK_WIDGET(TRY(native(*m_impl)))); }
Result<bool> Window::is_decorated() const { return gtk_window_get_decorated(TRY(native(*m_impl))); }
Result<bool> Window::is_resizable() const { return gtk_window_get_resizable(TRY(native(*m_impl))); }

Result<double> Window::scale_factor() const
{
    return gtk_widget_get_scale_factor(GTK_WIDGET(TRY(native(*m_impl))));
}

// Sizes and positions are in physical pixels, as the page expects them.
Result<Size> Window::inner_size() const
{
    auto* window = TRY(native(*m_impl));
    // GTK measures in logical pixels, so 800 by 600 at scale 2 is returned as 1600 by 1200.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return Size { width * scale, height * scale };
}

Result<Size> Window::outer_size() const
{
    auto* window = TRY(native(*m_impl));
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // A window that is not yet realized has no GdkWindow and so no frame extents; the inner size
    // stands in for them.
    if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        return Size { frame.width * scale, frame.height * scale };
    }
    return inner_size();
}

Result<Position> Window::inner_position() const
{
    auto* window = TRY(native(*m_impl));
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int x = 0, y = 0;
    // Before the window is realized the position stays at 0, 0.
    if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_origin(gdk_window, &x, &y);
    return Position { x * scale, y * scale };
}

Result<Position> Window::outer_position() const
{
    auto* window = TRY(native(*m_impl));
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return Position { x * scale, y * scale };
}

Result<void> Window::close() const
{
    // Asks for a close as the close button does, so a delete-event handler could still refuse it.
    gtk_window_close(TRY(native(*m_impl)));
    return {};
}

Result<void> Window::minimize() const
{
    gtk_window_iconify(TRY(native(*m_impl)));
    return {};
}

Result<void> Window::unminimize() const
{
    gtk_window_deiconify(TRY(native(*m_impl)));
    return {};
}

Result<void> Window::show() const
{
    gtk_widget_show(GTK_WIDGET(TRY(native(*m_impl))));
    return {};
}

Result<void> Window::set_focus() const
{
    gtk_window_present(TRY(native(*m_impl)));
    return {};
}

Result<void> Window::toggle_maximize() const
{
    auto* window = TRY(native(*m_impl));
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
    return {};
}

Result<void> Window::start_dragging() const
{
    auto* window = TRY(native(*m_impl));
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    // No pointer event is at hand here, so the current pointer position is read in root
    // coordinates, which the drag call expects. Button 1 is the primary one.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> Window::set_decorations(bool decorated) const
{
    gtk_window_set_decorated(TRY(native(*m_impl)), decorated);
    return {};
}

}
