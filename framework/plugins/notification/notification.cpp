/*
 * Answers the page's notification commands by talking to the desktop's notification service over
 * D-Bus. The session bus is opened by the first command that needs it, together with a
 * subscription to the service's close signal. Showing is asynchronous: the bus reply brings the
 * service's own id, which is stored under the page's id before the page gets its answer.
 * Cancelling and the close signal remove entries from that shared table, and the list of active
 * notifications is read from it.
 */
#include "framework/plugins/notification/notification.hpp"

#include "framework/core/args.hpp"
#include "framework/core/context.hpp"

#include <gio/gio.h>

#include <map>
#include <mutex>

namespace framework::notification {

namespace {

    // The service uses one string as both its bus name and its interface name, so the calls below
    // pass this constant twice.
    constexpr char const* kService = "org.freedesktop.Notifications";
    constexpr char const* kPath = "/org/freedesktop/Notifications";

    // Pairs the id the service assigned, needed to close the notification, with the page's full
    // options, which active() hands back.
    struct Shown {
        std::uint32_t server_id;
        Json options;
    };

    // The notifications of this run that the service still shows, by the page's id.
    class Tracker {
    public:
        // An id that is already tracked is overwritten, so the table holds only the latest server
        // id for it.
        void add(std::int64_t id, Shown shown)
        {
            std::scoped_lock guard(m_lock);
            m_shown[id] = std::move(shown);
        }
        void closed_by_server(std::uint32_t server_id)
        {
            std::scoped_lock guard(m_lock);
            // The table is keyed by the page's id but the signal carries the service's, hence the
            // scan. A server id that is not tracked changes nothing.
            std::erase_if(m_shown, [&](auto const& entry) { return entry.second.server_id == server_id; });
        }
        // Looks up and removes under one lock, so a second cancel of the same id finds nothing and
        // sends no second close request.
        std::optional<std::uint32_t> take(std::int64_t id)
        {
            std::scoped_lock guard(m_lock);
            auto found = m_shown.find(id);
            if (found == m_shown.end())
                return std::nullopt;
            auto server_id = found->second.server_id;
            m_shown.erase(found);
            return server_id;
        }
        Json active() const
        {
            std::scoped_lock guard(m_lock);
            Json list = Json::array();
            for (auto const& [id, shown] : m_shown) {
                // Works on a copy, so the id is added to the answer without altering the stored
                // options. A notification shown without an id and numbered 3 is listed with "id":
                // 3.
                auto entry = shown.options;
                entry["id"] = id;
                list.push_back(std::move(entry));
            }
            return list;
        }
        // Numbers notifications whose options carry no integer id, starting at 1.
        std::int64_t next_id()
        {
            std::scoped_lock guard(m_lock);
            return ++m_last_generated;
        }

    private:
        mutable std::mutex m_lock; // guards both members
        std::map<std::int64_t, Shown> m_shown;
        std::int64_t m_last_generated { 0 };
    };

    // A missing key or a value that is not a string gives an empty text, so a notification without
    // a body or icon is still sent.
    std::string text_of(Json const& options, char const* key)
    {
        auto found = options.find(key);
        return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    class NotificationPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "notification"; }

        ~NotificationPlugin() override
        {
            // The connection stays null when no command needed the bus. Unsubscribing must come
            // before the unref, since it uses the connection, and before m_tracker is destroyed,
            // since the signal handler holds a raw pointer to it.
            if (m_connection) {
                if (m_subscription)
                    g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
                g_object_unref(m_connection);
            }
        }

        Result<void> setup(AppHandle& app) override
        {
            m_app_name = app.config().product_name;
            return {};
        }

        // The commands that show something take the call over, because their answer has to wait
        // for the bus; the others answer before this returns. False means the command is not one
        // of this plugin's.
        bool handle(Invoke& call) override
        {
            auto name = call.name();
            if (name == "is_permission_granted")
                call.resolve(true);
            else if (name == "request_permission" || name == "permission_state")
                call.resolve("granted");
            else if (name == "check_permissions")
                call.resolve(Json { { "display", "granted" } });
            else if (name == "notify" || name == "show")
                notify(std::move(call));
            else if (name == "batch")
                batch(std::move(call));
            else if (name == "cancel" || name == "remove_active")
                close(call);
            else if (name == "get_active")
                call.resolve(m_tracker->active());
            else if (name == "get_pending" || name == "list_channels")
                call.resolve(Json::array());
            else if (name == "create_channel" || name == "delete_channel" || name == "register_action_types"
                || name == "register_listener")
                call.reject(std::string(name) + " is not supported on Linux");
            else
                return false;
            return true;
        }

    private:
        // Connects on first use and reuses the connection afterwards. The connect blocks the
        // caller. A failure leaves m_connection null, so the next command tries again.
        Result<GDBusConnection*> connection()
        {
            if (m_connection)
                return m_connection;
            GError* error = nullptr;
            m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!m_connection) {
                std::string text = error->message;
                g_error_free(error);
                return std::unexpected(text);
            }
            m_subscription = g_dbus_connection_signal_subscribe(
                m_connection, kService, kService, "NotificationClosed", kPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, char const*, char const*, char const*, char const*,
                     GVariant* parameters, gpointer data) {
                    guint32 id = 0, reason = 0;
                    // Both values are unpacked because the signal's type demands it; only the id
                    // is used, so the entry goes whatever the reason for closing.
                    g_variant_get(parameters, "(uu)", &id, &reason);
                    static_cast<Tracker*>(data)->closed_by_server(id);
                },
                m_tracker.get(), nullptr);
            return m_connection;
        }

        // Shows one notification; `done` gets the outcome on the main thread.
        void show(Json options, std::function<void(Result<void>)> done)
        {
            auto bus = connection();
            if (!bus) {
                done(std::unexpected(bus.error()));
                return;
            }
            // Only an integer counts as the page's id: 7 is kept, while "7" or no id at all gets a
            // generated number.
            std::int64_t id = options.contains("id") && options["id"].is_number_integer()
                ? options["id"].get<std::int64_t>()
                : m_tracker->next_id();
            auto title = text_of(options, "title");
            auto body = text_of(options, "body");
            auto icon = text_of(options, "icon");
            // Everything the reply handler needs, since a plain C callback can capture nothing.
            // The shared tracker stays valid even if the plugin is destroyed before the reply
            // arrives.
            struct Pending {
                std::shared_ptr<Tracker> tracker;
                std::int64_t id;
                Json options;
                std::function<void(Result<void>)> done;
            };
            // The options are moved away here, so the id and the texts have to be read from them
            // beforehand.
            auto* pending = new Pending { m_tracker, id, std::move(options), std::move(done) };
            // The 0 asks for a new notification rather than replacing one, the two null pointers
            // become an empty action list and empty hints, and -1 leaves the display time to the
            // service.
            g_dbus_connection_call(
                *bus, kService, kPath, kService, "Notify",
                g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, icon.c_str(), title.c_str(),
                    body.c_str(), nullptr, nullptr, -1),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    // Takes ownership first, so both the error path and the normal one free the
                    // state.
                    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    GError* error = nullptr;
                    GVariant* reply
                        = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                    if (!reply) {
                        std::string text = error->message;
                        g_error_free(error);
                        pending->done(std::unexpected(text));
                        return;
                    }
                    guint32 server_id = 0;
                    g_variant_get(reply, "(u)", &server_id);
                    g_variant_unref(reply);
                    // Tracked before the answer goes out, so a page that asks for the active list
                    // right after it finds the notification there.
                    pending->tracker->add(pending->id, { server_id, std::move(pending->options) });
                    pending->done({});
                },
                pending);
        }

        void notify(Invoke call)
        {
            auto options = args::value(call, "options");
            if (!options) {
                call.reject(options.error());
                return;
            }
            // The answer is given from a std::function, which must be copyable, so the call moves
            // into shared ownership that every copy can hold.
            auto shared = std::make_shared<Invoke>(std::move(call));
            show(**options, [shared](Result<void> result) { shared->answer(std::move(result)); });
        }

        void batch(Invoke call)
        {
            auto list = args::value(call, "notifications");
            if (!list || !(*list)->is_array()) {
                call.reject(list ? args::invalid_args(
                                "notifications", call.command(), "expected a list of notifications")
                                 : list.error());
                return;
            }
            auto shared = std::make_shared<Invoke>(std::move(call));
            // Counts the notifications still to succeed, shared by all the callbacks. Only
            // successes lower it: with three entries of which one fails, it stops at 1 and the
            // call is rejected, not resolved. It needs no lock as the replies arrive on one
            // thread.
            auto remaining = std::make_shared<std::size_t>((*list)->size());
            // With an empty list no callback would run, so the call must be answered here.
            if (*remaining == 0) {
                shared->resolve(nullptr);
                return;
            }
            for (auto const& options : **list) {
                show(options, [shared, remaining](Result<void> result) {
                    if (!result)
                        shared->reject(result.error());
                    else if (--*remaining == 0)
                        shared->resolve(nullptr);
                });
            }
        }

        void close(Invoke& call)
        {
            auto list = args::value(call, "notifications");
            if (!list || !(*list)->is_array()) {
                call.reject(list ? args::invalid_args(
                                "notifications", call.command(), "expected a list of notification ids")
                                 : list.error());
                return;
            }
            auto bus = connection();
            if (!bus) {
                call.reject(bus.error());
                return;
            }
            for (auto const& entry : **list) {
                // Accepts both a bare id, 7, and an object, {"id": 7}. An object without an id
                // yields null, which the integer check skips like any other unusable entry.
                auto const& id = entry.is_object() ? entry.value("id", Json()) : entry;
                if (!id.is_number_integer())
                    continue;
                // The entry leaves the table at once, without waiting for the close signal, which
                // then finds nothing to remove. No callback is passed, so the command resolves
                // whether or not the service closes the notification.
                if (auto server_id = m_tracker->take(id.get<std::int64_t>()))
                    g_dbus_connection_call(*bus, kService, kPath, kService, "CloseNotification",
                        g_variant_new("(u)", *server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                        nullptr, nullptr);
            }
            call.resolve(nullptr);
        }

        std::string m_app_name;
        std::shared_ptr<Tracker> m_tracker { std::make_shared<Tracker>() };
        // Holds a reference of its own, released in the destructor; null until a command has
        // reached the bus.
        GDBusConnection* m_connection { nullptr };
        guint m_subscription { 0 };
    };

}

std::unique_ptr<Plugin> init() { return std::make_unique<NotificationPlugin>(); }

}
