/*
 * Forwards the calls made on a handle to the shared core. Managed state and listeners sit behind a
 * mutex each, while scripts and requests to end the loop are passed to the main thread. Those
 * closures own a reference to the core, so it outlives the handle that queued them. They look for
 * the host when they run, since it exists only between its creation and its reset in App::run.
 */
#include "framework/core/app_core.hpp"
#include "framework/core/webview_host.hpp"

#include "framework/core/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <glib.h>

namespace framework {

AppHandle::AppHandle(std::shared_ptr<AppCore> core)
    : m_core(std::move(core))
{
}

void AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const
{
    std::lock_guard lock(m_core->state_mutex);
    // When the type is taken, try_emplace leaves `value` unmoved, and the duplicate is released
    // after the unlock.
    m_core->states.try_emplace(type, std::move(value));
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const
{
    std::lock_guard lock(m_core->state_mutex);
    auto it = m_core->states.find(type);
    // The copied pointer keeps the value alive after the unlock, even if the map is emptied
    // meanwhile.
    return it == m_core->states.end() ? nullptr : it->second;
}

void AppHandle::missing_state(char const* type_name)
{
    std::fprintf(stderr, "state() called before manage() for %s\n", type_name);
    std::abort();
}

void AppHandle::emit(std::string_view event, Json const& payload) const
{
    m_core->deliver_event(std::nullopt, event, payload);
}

void AppHandle::emit_to(std::string_view window_label, std::string_view event, Json const& payload) const
{
    m_core->deliver_event(window_label, event, payload);
}

EventId AppHandle::listen(std::string event, std::function<void(Json const&)> handler) const
{
    std::lock_guard lock(m_core->listener_mutex);
    // Ids start at 1 and count up; unlisten() does not free one for reuse.
    auto id = m_core->next_listener++;
    m_core->listeners.emplace(id,
        AppCore::Listener {
            std::move(event), std::make_shared<std::function<void(Json const&)>>(std::move(handler)) });
    return id;
}

void AppHandle::unlisten(EventId id) const
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->listeners.erase(id);
}

void AppHandle::eval_in(std::string_view window_label, std::string script) const
{
    // The label is copied because the caller's view may be gone by the time the closure runs.
    run_on_main([core = m_core, label = std::string(window_label), script = std::move(script)] {
        if (core->host)
            core->host->eval(label, script);
    });
}

std::optional<Window> AppHandle::window(std::string_view label) const
{
    if (!m_core->host)
        return std::nullopt;
    auto impl = m_core->host->window(label);
    if (!impl)
        return std::nullopt;
    return Window(std::move(impl));
}

bool AppHandle::on_main_thread() const { return std::this_thread::get_id() == m_core->main_thread; }

void AppHandle::run_on_main(std::move_only_function<void()> fn) const
{
    // On the main thread `fn` has finished when this returns; from another thread it is only
    // queued and the caller does not wait.
    if (on_main_thread()) {
        fn();
        return;
    }
    // An idle source runs on whichever thread iterates the default context:
    // the main thread, which runs the event loop.
    auto* boxed = new std::move_only_function<void()>(std::move(fn));
    // Default priority runs ahead of GTK's redraws, where the usual idle priority would wait
    // behind them. The closure runs once, and the destroy notify frees the box when the source is
    // removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::move_only_function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

PathResolver const& AppHandle::path() const { return m_core->path; }
PackageInfo const& AppHandle::package() const { return m_core->context.package; }
AppConfig const& AppHandle::config() const { return m_core->context.config; }

void AppHandle::exit(int code) const
{
    run_on_main([core = m_core, code] {
        // Written on the main thread, where run() reads it after the loop, so it needs no lock; a
        // later exit() overwrites it.
        core->exit_code = code;
        if (core->host)
            core->host->quit();
    });
}

void AppHandle::restart() const
{
    run_on_main([core = m_core] {
        core->restart_requested = true;
        if (core->host)
            core->host->quit();
    });
}

}
