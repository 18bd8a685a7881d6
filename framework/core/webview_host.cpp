/*
 * Serves the application's pages and its IPC calls over two custom URI schemes, and owns the GTK
 * windows whose web views load those pages. A page request is answered at once from the assets. An
 * IPC request is read asynchronously in chunks, handed to the core, and answered by a reply posted
 * back to the main loop. Windows live in one map by label, from which the destroy handler removes
 * them; when the last one goes, the event loop ends. Create windows before calling run, which
 * returns at once while the map is empty.
 */
#include "framework/core/webview_host.hpp"

#include "framework/core/app_core.hpp"
#include "framework/core/asset_server.hpp"
#include "framework/core/warm_bytes.hpp"
#include "framework/core/window_impl.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace framework {

namespace {

    // Lets a unique_ptr own one GObject reference, dropped with the pointer. It takes no reference
    // of its own, so a borrowed object must be reffed before it is wrapped.
    template <typename T> struct GObjectDeleter {
        void operator()(T* object) const { g_object_unref(object); }
    };
    template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

    // Wraps a byte buffer as a stream without copying it.
    GInputStream* stream_of(Bytes bytes)
    {
        // The buffer object moves to the heap so that its data stays in place while the stream
        // reads it. GBytes calls the free function when its last reference goes, which may be
        // after finish has returned; the storage then goes to the warm buffer pool.
        auto* owned = new Bytes(std::move(bytes));
        GBytes* gbytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer data) {
                std::unique_ptr<Bytes> done(static_cast<Bytes*>(data));
                give_warm_bytes(std::move(*done));
            },
            owned);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
        // The stream holds its own reference, so this drops only the local one.
        g_bytes_unref(gbytes);
        return stream;
    }

    // Page replies, preflight replies, read errors and command replies all end here. The body is
    // moved into a stream, not copied.
    void finish(WebKitURISchemeRequest* request, int status, std::string const& content_type, Bytes body,
        std::vector<std::pair<std::string, std::string>> const& headers)
    {
        // Measured first, because the move on the next line empties the body.
        auto length = static_cast<gint64>(body.size());
        GObjectPtr<GInputStream> stream(stream_of(std::move(body)));
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
        webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
        SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // This sets a single Content-Type, while the caller's headers are appended, so a name
        // listed twice is kept twice.
        soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
        for (auto const& [name, value] : headers)
            soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
        // The response takes the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    Headers read_headers(WebKitURISchemeRequest* request)
    {
        Headers headers;
        // A request without a header list gives empty Headers. The foreach call runs its callback
        // before returning, so the local it fills is still alive.
        if (SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                soup_headers,
                [](char const* name, char const* value, gpointer data) {
                    static_cast<Headers*>(data)->append(name, value);
                },
                &headers);
        }
        return headers;
    }

    // Builds the headers that let a page read replies from the ipc scheme, which is a different
    // origin from its own. The sent Origin is echoed, or * when there is none, and Vary marks the
    // reply as dependent on it. A preflight that asks for content-type gets the same name back in
    // Access-Control-Allow-Headers.
    std::vector<std::pair<std::string, std::string>> cors_headers(Headers const& request)
    {
        std::vector<std::pair<std::string, std::string>> headers {
            { "Access-Control-Allow-Origin", std::string(request.get("Origin").value_or("*")) },
            { "Access-Control-Allow-Methods", "POST, OPTIONS" },
            { "Vary", "Origin" },
        };
        if (auto asked = request.get("Access-Control-Request-Headers"))
            headers.emplace_back("Access-Control-Allow-Headers", std::string(*asked));
        return headers;
    }

    // The compositor redraws only what changed since the last frame instead of the
    // whole window: a small looping animation then costs a small area per frame,
    // which matters most where GL is drawn in software.
    void composite_damaged_regions_only(WebKitSettings* settings)
    {
        // The feature is looked up by identifier at run time, so a WebKit that does not list it
        // just leaves the settings unchanged.
        auto* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            auto* feature = webkit_feature_list_get(features, i);
            if (std::string_view(webkit_feature_get_identifier(feature))
                == "UseDamagingInformationForCompositing")
                webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
        webkit_feature_list_unref(features);
    }

    // Turns a request path into a command key: one leading slash is dropped, then percent escapes
    // are decoded, so "/save%20file" gives "save file". A null path or an invalid escape gives an
    // empty key.
    std::string command_key_of(char const* path)
    {
        std::string_view raw = path ? path : "";
        if (raw.starts_with('/'))
            raw.remove_prefix(1);
        std::string encoded(raw);
        char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
        std::string key = decoded ? decoded : "";
        g_free(decoded);
        return key;
    }

}

// Its address is given to scheme and signal callbacks as user data, so it has to stay in one place
// while they can run; the host keeps it on the heap for that long.
struct WebViewHost::Impl {
    AppCore& core;
    GObjectPtr<WebKitWebContext> context;
    // Shares each WindowImpl with whoever asked window() for it, so erasing an entry does not free
    // the object while a handle remains. std::less<> allows lookup by string_view without building
    // a string.
    std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
    GMainLoop* loop { g_main_loop_new(nullptr, FALSE) };

    explicit Impl(AppCore& core_)
        : core(core_)
    {
    }
    ~Impl() { g_main_loop_unref(loop); }

    // Compares view pointers, since a request names its view and not its window. A view that is in
    // no entry gives an empty label.
    std::string label_of(WebKitWebView* view) const
    {
        for (auto const& [label, window] : windows) {
            if (window->view == view)
                return label;
        }
        return {};
    }

    void serve_page(WebKitURISchemeRequest* request)
    {
        char const* path = webkit_uri_scheme_request_get_path(request);
        std::optional<ServedAsset> asset;
        // An address that GLib cannot parse gives null and counts as not local. A foreign host and
        // a missing asset then end in the same 404.
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
        bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
        if (uri)
            g_uri_unref(uri);
        if (local)
            asset = serve_asset(core.context, path ? path : "");
        if (!asset) {
            std::string text = "not found";
            finish(request, 404, "text/plain", Bytes(text.begin(), text.end()), {});
            return;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        if (asset->csp)
            headers.emplace_back("Content-Security-Policy", *asset->csp);
        finish(request, 200, asset->mime_type, std::move(asset->body), headers);
    }

    // Holds what one IPC request needs between main loop callbacks. A unique_ptr owns it in
    // serve_ipc, the bare callback pointer owns it while the body is being read, and a unique_ptr
    // takes it back on a read error or at dispatch.
    struct PendingIpc {
        Impl* impl;
        GObjectPtr<WebKitURISchemeRequest> request;
        GObjectPtr<GInputStream> body;
        std::unique_ptr<std::uint8_t[]> scratch;
        IpcRequest ipc;
    };

    void serve_ipc(WebKitURISchemeRequest* request)
    {
        auto headers = read_headers(request);
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        // A CORS preflight carries no command, so it is answered with an empty 204 before any
        // pending state is made.
        if (g_strcmp0(method, "OPTIONS") == 0) {
            finish(request, 204, "text/plain", {}, cors_headers(headers));
            return;
        }
        // The caller is the web view that sent the request, never a header.
        auto label = label_of(webkit_uri_scheme_request_get_web_view(request));
        // The added reference keeps the request alive after this handler returns, while the body
        // stream already comes with a reference for the caller. Initialisers run in the order
        // written, so content_type and origin are read before headers is moved away.
        auto pending = std::make_unique<PendingIpc>(PendingIpc {
            .impl = this,
            .request = GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
            .body = GObjectPtr<GInputStream>(webkit_uri_scheme_request_get_http_body(request)),
            .scratch = nullptr,
            .ipc = IpcRequest {
                .command = command_key_of(webkit_uri_scheme_request_get_path(request)),
                .content_type = std::string(headers.get("Content-Type").value_or("")),
                .origin = std::string(headers.get("Origin").value_or("")),
                .headers = std::move(headers),
                .body = {},
                .caller = { .window_label = label, .webview_label = label },
            },
        });
        // Without a body stream there is nothing to wait for, and the command is dispatched with
        // an empty body.
        if (!pending->body) {
            dispatch_ipc(std::move(pending));
            return;
        }
        // The length only sizes the first reservation; the bytes actually read decide the body.
        // Text that does not start with a number leaves size at 0, and a claim of 1 GiB reserves
        // just the 256 MiB cap, after which the vector grows as needed.
        if (auto length = pending->ipc.headers.get("Content-Length")) {
            std::size_t size = 0;
            std::from_chars(length->data(), length->data() + length->size(), size);
            pending->ipc.body.reserve(std::min<std::size_t>(size, max_reserved_body));
        }
        read_body(pending.release());
    }

    // Reads the body through one scratch buffer per call, appending each read.
    static constexpr std::size_t read_chunk = 256 * 1024;
    static constexpr std::size_t max_reserved_body = 256 * 1024 * 1024;

    // Starts one read and returns; the callback appends what came and starts the next, until a
    // read of 0 bytes marks the end. A body of 600 KiB takes at least three reads before that one.
    // Memory use on top of the body stays at one chunk.
    static void read_body(PendingIpc* pending)
    {
        if (!pending->scratch)
            pending->scratch.reset(new std::uint8_t[read_chunk]);
        g_input_stream_read_async(
            pending->body.get(), pending->scratch.get(), read_chunk, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<PendingIpc*>(data);
                GError* error = nullptr;
                auto read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                if (error) {
                    // Takes ownership back so that the request, stream and partial body are freed
                    // on return, after the 400 has been sent.
                    std::unique_ptr<PendingIpc> owned(pending);
                    g_error_free(error);
                    auto text = Json("the request body could not be read").dump();
                    finish(owned->request.get(), 400, "application/json", Bytes(text.begin(), text.end()),
                        cors_headers(owned->ipc.headers));
                    return;
                }
                if (read > 0) {
                    pending->ipc.body.insert(
                        pending->ipc.body.end(), pending->scratch.get(), pending->scratch.get() + read);
                    return read_body(pending);
                }
                // Frees the chunk before the command starts, since pending otherwise lives until
                // dispatch_ipc returns.
                pending->scratch.reset();
                pending->impl->dispatch_ipc(std::unique_ptr<PendingIpc>(pending));
            },
            pending);
    }

    void dispatch_ipc(std::unique_ptr<PendingIpc> pending)
    {
        // The reference held by pending moves into a shared_ptr, because both nested callbacks
        // capture it and the request must live until the reply is sent, however late that is.
        auto request = std::shared_ptr<WebKitURISchemeRequest>(pending->request.release(), g_object_unref);
        // Built before pending->ipc is moved into the core, which takes the request headers with
        // it.
        auto headers = cors_headers(pending->ipc.headers);
        auto app = core.handle();
        // The reply may come after this method has returned. run_on_main brings it to the main
        // thread, where WebKit objects have to be used, and the request is finished there.
        core.handle_ipc(std::move(pending->ipc), [app, request, headers](Reply reply) {
            app.run_on_main([request, headers, reply = std::move(reply)]() mutable {
                auto http = to_http(std::move(reply));
                finish(request.get(), http.status, http.content_type, std::move(http.body), headers);
            });
        });
    }
};

WebViewHost::WebViewHost(AppCore& core)
    : m_impl(std::make_unique<Impl>(core))
{
    auto data_dir = core.path.app_data_dir();
    auto cache_dir = core.path.app_cache_dir();
    // A directory that is not available is passed as null, which leaves that base directory unset.
    // The context made below takes its own reference to the manager.
    GObjectPtr<WebKitWebsiteDataManager> data_manager(
        webkit_website_data_manager_new("base-data-directory", data_dir ? data_dir->c_str() : nullptr,
            "base-cache-directory", cache_dir ? cache_dir->c_str() : nullptr, nullptr));
    m_impl->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    auto* context = m_impl->context.get();

    auto* security = webkit_web_context_get_security_manager(context);
    std::string scheme(page_scheme);
    // Being secure gives pages the web features that need a secure context. Being CORS enabled
    // lets a page's cross-origin requests reach the ipc scheme, where cors_headers answers them.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    // Both handlers borrow the Impl pointer: no destroy function is given, so WebKit never frees
    // it.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve_page(request); },
        m_impl.get(), nullptr);
    webkit_web_context_register_uri_scheme(
        context, "ipc",
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve_ipc(request); },
        m_impl.get(), nullptr);

    if (core.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        // Fires when a driver opens a session. The session is told the application's name and
        // version, which WebKit reports to the driver.
        g_signal_connect(context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                auto* impl = static_cast<Impl*>(data);
                auto* info = webkit_application_info_new();
                webkit_application_info_set_name(info, impl->core.context.package.name.c_str());
                auto const& version = impl->core.context.package.version;
                webkit_application_info_set_version(info, version.major, version.minor, version.patch);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // A session that asks for a web view gets the one in the window labelled "main"
                // instead of a new one, or null when that window is not there.
                g_signal_connect(session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                        auto* impl = static_cast<Impl*>(data);
                        auto it = impl->windows.find("main");
                        return it == impl->windows.end() ? nullptr : it->second->view;
                    }),
                    impl);
            }),
            m_impl.get());
    }
}

WebViewHost::~WebViewHost() = default;

void WebViewHost::create_window(WindowConfig const& config)
{
    auto impl = std::make_shared<WindowImpl>();
    impl->label = config.label;
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    impl->window = window;
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // GDK reads both fields of a hint that is set, so an absent bound gets a neutral value: 0 for
    // a minimum, 32767 for a maximum. A max_width of 1200 alone becomes 1200 by 32767.
    if (config.min_width || config.min_height || config.max_width || config.max_height) {
        GdkGeometry geometry {};
        int hints = 0;
        if (config.min_width || config.min_height) {
            geometry.min_width = config.min_width.value_or(0);
            geometry.min_height = config.min_height.value_or(0);
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (config.max_width || config.max_height) {
            geometry.max_width = config.max_width.value_or(G_MAXINT16);
            geometry.max_height = config.max_height.value_or(G_MAXINT16);
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
    // A position counts only when both coordinates are given; with just one, centering may still
    // apply.
    if (config.x && config.y)
        gtk_window_move(window, *config.x, *config.y);
    else if (config.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    if (config.decorations && config.title_bar_style != TitleBarStyle::visible) {
        // A custom title bar that is never shown: GTK draws the frame itself
        // (resize edges, shadow) and no title row.
        auto* title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // Keeps the gtk_widget_show_all call at the end from showing this row.
        gtk_widget_set_no_show_all(title_bar, TRUE);
        gtk_window_set_titlebar(window, title_bar);
    }
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focus);

    auto const& icon = m_impl->core.context.icon;
    // The icon is used only if its array holds exactly four bytes per pixel: 32 by 32 needs 4096
    // bytes. The pixbuf borrows that array without a free function, so the array has to outlive
    // it.
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
            icon.width, icon.height, icon.width * 4, nullptr, nullptr));
        gtk_window_set_icon(window, pixbuf.get());
    }

    // Both properties can be set only at construction, hence g_object_new. The context is what
    // gives the view the two schemes.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->context.get(),
        "is-controlled-by-automation", m_impl->core.automation ? TRUE : FALSE, nullptr));
    impl->view = view;
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    composite_damaged_regions_only(settings);
    webkit_settings_set_enable_developer_extras(settings, m_impl->core.automation);
    // Under automation the page's console reaches standard output, where tests read it.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_impl->core.automation);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, m_impl->core.webgl);
    if (config.background_color) {
        auto const& color = *config.background_color;
        // GDK takes channels from 0 to 1, so a byte of 128 becomes about 0.502.
        GdkRGBA rgba { color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0 };
        webkit_web_view_set_background_color(view, &rgba);
    }

    // Pages of the application only: a main-frame navigation elsewhere (a
    // dropped file, a link) would leave the application's own origin.
    g_signal_connect(view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) -> gboolean {
            // Returning FALSE leaves the decision to WebKit's default handling; new-window and
            // response decisions take this way.
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                return FALSE;
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // This literal has to agree with page_scheme, from which the first address is built
            // below; if they differed, that first load would be ignored too.
            if (g_str_has_prefix(uri, "kelvora://localhost/"))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        nullptr);

    // The page (or an automation session) closing the view closes its window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
        // Destroying the toplevel runs the destroy handler below, which does the bookkeeping.
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    }),
        nullptr);

    g_signal_connect(window, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
            // Keeps the last reported state, from which Window answers whether it is minimized or
            // fullscreen.
            static_cast<WindowImpl*>(data)->state = event->new_window_state;
            return FALSE;
        }),
        impl.get());
    // Copies the label, because config is only borrowed for this call while the handler runs much
    // later. The closure's destroy function deletes the object once the handler is disconnected.
    struct Closing {
        Impl* host;
        std::string label;
    };
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* closing = static_cast<Closing*>(data);
            auto* host = closing->host;
            // The pointers are cleared before the entry goes, because a Window handle may still
            // share this WindowImpl; its next operation then fails instead of using a destroyed
            // widget.
            if (auto it = host->windows.find(closing->label); it != host->windows.end()) {
                it->second->window = nullptr;
                it->second->view = nullptr;
                host->windows.erase(it);
            }
            if (host->windows.empty())
                g_main_loop_quit(host->loop);
        }),
        new Closing { m_impl.get(), config.label },
        [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, static_cast<GConnectFlags>(0));

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // With client-side decorations the size hints also count the frame's resize
    // edges; the page itself keeps the minimum.
    if (config.min_width || config.min_height)
        gtk_widget_set_size_request(
            GTK_WIDGET(view), config.min_width.value_or(-1), config.min_height.value_or(-1));
    // Registered before the load starts, so that label_of can name the caller as soon as the page
    // sends its first IPC request.
    m_impl->windows.emplace(config.label, impl);

    std::string url = config.url;
    // The format string supplies the slash, so "/settings" and "settings" lead to the same
    // address.
    if (url.starts_with('/'))
        url.erase(0, 1);
    webkit_web_view_load_uri(view, fmt::format("{}://localhost/{}", page_scheme, url).c_str());
    if (config.maximized)
        gtk_window_maximize(window);
    if (config.fullscreen)
        gtk_window_fullscreen(window);
    // Runs for hidden windows as well: it marks the view as visible, so that Window::show later
    // needs to show only the toplevel.
    gtk_widget_show_all(GTK_WIDGET(window));
    if (!config.visible)
        gtk_widget_hide(GTK_WIDGET(window));
}

// Gives null for an unknown label and for a window already destroyed.
std::shared_ptr<WindowImpl> WebViewHost::window(std::string_view label) const
{
    auto it = m_impl->windows.find(label);
    return it == m_impl->windows.end() ? nullptr : it->second;
}

void WebViewHost::eval(std::optional<std::string> const& label, std::string const& script)
{
    for (auto const& [window_label, window] : m_impl->windows) {
        if ((label && *label != window_label) || !window->view)
            continue;
        // No callback is passed, so the script's result and any error it raises are dropped.
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void WebViewHost::run()
{
    // Only a destroy handler or quit ends the loop, so with no window it could wait forever.
    if (!m_impl->windows.empty())
        g_main_loop_run(m_impl->loop);
}

void WebViewHost::quit()
{
    // Walks a copy, because each destroy erases its entry from the real map and would invalidate
    // the iterator. The copy also keeps each WindowImpl alive during its turn.
    for (auto const& [label, window] : std::map(m_impl->windows.begin(), m_impl->windows.end())) {
        if (window->window)
            gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    // Covers the case of an empty map, where no destroy handler runs to end the loop.
    g_main_loop_quit(m_impl->loop);
}

}
