/*
 * Decides over D-Bus which start of a program is the first, and carries a later start's arguments
 * to it. claim() exports the object, requests the name, and on losing it withdraws the object and
 * calls `Activate` on the owner. In the owner, on_method_call unpacks that call and runs the
 * stored handler. State ties both sides together: D-Bus holds its raw address, so it lives on the
 * heap and its address stays the same when ownership moves into SessionName.
 */
#include "framework/plugins/single-instance/session_name.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>

namespace framework::single_instance {

namespace {

    // Bounds the wait for the running instance; when it runs out, claim() returns an error and
    // does not become Primary.
    constexpr int kHandOverTimeoutMs = 10000;
    // Without this flag the bus would put a later start in the queue for the name instead of
    // refusing it at once.
    constexpr guint32 kNameFlagDoNotQueue = 4;
    constexpr guint32 kReplyPrimaryOwner = 1;
    constexpr guint32 kReplyAlreadyOwner = 4;

    constexpr char const* kIntrospection
        = "<node><interface name='tech.kelvora.SingleInstance'>"
          "<method name='Activate'><arg type='as' name='arguments' direction='in'/>"
          "<arg type='s' name='cwd' direction='in'/></method>"
          "</interface></node>";
    constexpr char const* kInterface = "tech.kelvora.SingleInstance";

    std::string bus_name_for(std::string const& identifier) { return identifier + ".SingleInstance"; }

    // Object paths allow only letters, digits and underscores between slashes, so dots become
    // separators and hyphens underscores: `org.demo.my-app` gives
    // `/org/demo/my_app/SingleInstance`. Both sides derive the path here, so a change must reach
    // both.
    std::string object_path_for(std::string const& identifier)
    {
        std::string path = "/" + identifier + "/SingleInstance";
        std::replace(path.begin(), path.end(), '.', '/');
        std::replace(path.begin(), path.end(), '-', '_');
        return path;
    }

    // Takes ownership of the error and frees it. The caller's pointer is not reset and must not be
    // used afterwards.
    std::string take_error(GError* error)
    {
        std::string text = error ? error->message : "unknown D-Bus error";
        g_clear_error(&error);
        return text;
    }

    struct GObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };

}

// The registration is nonzero exactly while the object is exported through this state; the
// destructor relies on that.
struct SessionName::State {
    std::unique_ptr<GDBusConnection, GObjectUnref> connection;
    guint registration = 0;
    Handler handler;
};

namespace {

    // Runs for each call on the exported object; user_data is the State passed at registration.
    // Every path must answer the invocation once, or the calling process waits until its timeout.
    void on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data)
    {
        auto* state = static_cast<SessionName::State*>(user_data);
        if (g_strcmp0(method, "Activate") != 0) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method %s", method);
            return;
        }
        GVariantIter* iter = nullptr;
        char const* cwd = nullptr;
        // The `&s` formats lend pointers into the parameters, while the iterator is allocated and
        // must be freed. Directory and arguments are copied into strings before the reply, because
        // replying gives up the invocation that owns the parameters.
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        std::vector<std::string> arguments;
        char const* argument = nullptr;
        while (g_variant_iter_next(iter, "&s", &argument))
            arguments.emplace_back(argument);
        g_variant_iter_free(iter);
        std::string directory = cwd;
        // Answer first: the second start is waiting to exit and must not wait for the handler.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        state->handler(std::move(arguments), std::move(directory));
    }

    // The null entries are the property getter and setter; the interface declares no properties.
    GDBusInterfaceVTable const kVtable = { on_method_call, nullptr, nullptr, { nullptr } };

}

SessionName::SessionName(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// A zero registration means nothing is exported: either there was no session bus or the claim
// ended as HandedOver.
SessionName::~SessionName()
{
    if (m_state->registration)
        g_dbus_connection_unregister_object(m_state->connection.get(), m_state->registration);
}

std::expected<std::pair<SessionName::Role, std::unique_ptr<SessionName>>, std::string> SessionName::claim(
    std::string const& identifier, std::vector<std::string> const& arguments, std::string const& cwd,
    Handler handler)
{
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    GError* error = nullptr;
    // The session connection is shared within the process; this holds one reference, which
    // GObjectUnref gives back.
    state->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!state->connection) {
        std::fprintf(
            stderr, "single instance: no session bus (%s); running without it\n", take_error(error).c_str());
        return std::pair { Role::Primary, std::unique_ptr<SessionName>(new SessionName(std::move(state))) };
    }
    auto* connection = state->connection.get();
    auto bus_name = bus_name_for(identifier);
    auto object_path = object_path_for(identifier);

    // Serve before asking for the name, so a start that sees the name taken
    // never finds the object missing.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    state->registration = g_dbus_connection_register_object(
        connection, object_path.c_str(), node->interfaces[0], &kVtable, state.get(), nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!state->registration)
        return std::unexpected("single instance: " + take_error(error));

    // The bus decides between simultaneous starts, so exactly one of them is told that it owns the
    // name.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", bus_name.c_str(), kNameFlagDoNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return std::unexpected("single instance: " + take_error(error));
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // The second reply means this process's shared connection already held the name, so it counts
    // as Primary too.
    if (outcome == kReplyPrimaryOwner || outcome == kReplyAlreadyOwner)
        return std::pair { Role::Primary, std::unique_ptr<SessionName>(new SessionName(std::move(state))) };

    // This start will not serve calls. Zeroing the registration keeps the destructor from
    // unregistering the object a second time.
    g_dbus_connection_unregister_object(connection, state->registration);
    state->registration = 0;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (auto const& argument : arguments)
        g_variant_builder_add(&list, "s", argument.c_str());
    // Building the `as` value uses up the list builder, so it needs no separate clearing. The
    // owner replies before running its handler, so this wait covers delivery and not the handler's
    // work.
    reply = g_dbus_connection_call_sync(connection, bus_name.c_str(), object_path.c_str(), kInterface,
        "Activate", g_variant_new("(ass)", &list, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kHandOverTimeoutMs, nullptr, &error);
    if (!reply)
        return std::unexpected("single instance: the running instance did not answer: " + take_error(error));
    g_variant_unref(reply);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    return std::pair { Role::HandedOver, std::unique_ptr<SessionName>(new SessionName(std::move(state))) };
}

}
