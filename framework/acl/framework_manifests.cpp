/*
 * Fills a manifest set with the permissions the framework itself defines, one manifest for each
 * built-in plugin. A plugin has a table of command names and a table of default members, and a
 * helper turns the two into its permissions and its default set. Dialog and opener then get
 * further permissions by hand, which their default tables already name, so those steps must come
 * after the helper has run for the same plugin. The `core` manifest holds no commands and only
 * gathers the defaults of the nine `core:` manifests.
 */
#include "framework/acl/framework_manifests.hpp"

#include <array>

namespace framework::acl {

namespace {

    using Names = std::span<std::string_view const>;

    // Builds a fresh manifest and assigns it, so anything stored under that name before is
    // replaced, hand-made permissions included. The tables differ in spelling: commands have
    // underscores and default members are permission names with hyphens, so `from_bytes` in the
    // first goes with `allow-from-bytes` in the second.
    void add(ManifestSet& manifests, std::string_view name, Names commands, Names default_members)
    {
        Manifest manifest;
        manifest.default_set = make_default_set(default_members);
        add_pair_permissions(manifest, commands);
        manifests[std::string(name)] = std::move(manifest);
    }

    // The sizes are written by hand. One name too many does not compile, but one too few leaves an
    // empty name at the end without an error, so change the number together with the list, here
    // and in the tables below.
    constexpr std::array<std::string_view, 15> kAppCommands { "version", "name", "framework_version",
        "identifier", "bundle_type", "register_listener", "remove_listener", "supports_multiple_windows",
        "show", "hide", "default_window_icon", "set_theme", "set_dock_visibility", "data_store_identifiers",
        "remove_data_store" };
    // Leaves out the last seven commands, from `show` to `remove_data_store`; a grant has to name
    // their permissions itself.
    constexpr std::array<std::string_view, 8> kAppDefault { "allow-version", "allow-name",
        "allow-framework-version", "allow-identifier", "allow-bundle-type", "allow-register-listener",
        "allow-remove-listener", "allow-supports-multiple-windows" };

    // The default below covers all four, so it lets a page emit events as well as listen to them.
    constexpr std::array<std::string_view, 4> kEventCommands { "listen", "unlisten", "emit", "emit_to" };
    constexpr std::array<std::string_view, 4> kEventDefault { "allow-listen", "allow-unlisten", "allow-emit",
        "allow-emit-to" };

    constexpr std::array<std::string_view, 5> kImageCommands { "new", "from_bytes", "from_path", "rgba",
        "size" };
    constexpr std::array<std::string_view, 5> kImageDefault { "allow-new", "allow-from-bytes",
        "allow-from-path", "allow-rgba", "allow-size" };

    // Commands and defaults run in the same order here, 22 each. A new command added to this table
    // alone gets its permissions but stays outside the default.
    constexpr std::array<std::string_view, 22> kMenuCommands { "new", "append", "prepend", "insert", "remove",
        "remove_at", "items", "get", "popup", "create_default", "set_as_app_menu", "set_as_window_menu",
        "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon" };
    constexpr std::array<std::string_view, 22> kMenuDefault { "allow-new", "allow-append", "allow-prepend",
        "allow-insert", "allow-remove", "allow-remove-at", "allow-items", "allow-get", "allow-popup",
        "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text",
        "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
        "allow-set-checked", "allow-set-icon" };

    constexpr std::array<std::string_view, 8> kPathCommands { "resolve_directory", "resolve", "normalize",
        "join", "dirname", "extname", "basename", "is_absolute" };
    constexpr std::array<std::string_view, 8> kPathDefault { "allow-resolve-directory", "allow-resolve",
        "allow-normalize", "allow-join", "allow-dirname", "allow-extname", "allow-basename",
        "allow-is-absolute" };

    // A table of one, so that this plugin can go through the same helper as the others.
    constexpr std::array<std::string_view, 1> kResourcesCommands { "close" };
    constexpr std::array<std::string_view, 1> kResourcesDefault { "allow-close" };

    constexpr std::array<std::string_view, 12> kTrayCommands { "new", "get_by_id", "remove_by_id", "set_icon",
        "set_menu", "set_tooltip", "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
        "set_icon_with_as_template", "set_show_menu_on_left_click" };
    constexpr std::array<std::string_view, 12> kTrayDefault { "allow-new", "allow-get-by-id",
        "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip", "allow-set-title",
        "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click" };

    // Only the first four are in the default. Creating, closing, moving or resizing web views
    // needs a permission named in the grant.
    constexpr std::array<std::string_view, 18> kWebviewCommands { "get_all_webviews", "webview_position",
        "webview_size", "internal_toggle_devtools", "create_webview", "create_webview_window",
        "webview_close", "webview_show", "webview_hide", "set_webview_size", "set_webview_position",
        "set_webview_focus", "set_webview_zoom", "set_webview_background_color", "set_webview_auto_resize",
        "reparent", "print", "clear_all_browsing_data" };
    constexpr std::array<std::string_view, 4> kWebviewDefault { "allow-get-all-webviews",
        "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools" };

    // The first 28 names are those of the default, in the same order. The other 50, from `close`
    // on, are given out only by naming them.
    constexpr std::array<std::string_view, 78> kWindowCommands { "get_all_windows", "scale_factor",
        "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen", "is_minimized",
        "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
        "is_closable", "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
        "activity_name", "scene_identifier", "internal_toggle_maximize", "close", "minimize",
        "toggle_maximize", "start_dragging", "set_decorations", "create", "destroy", "hide", "show",
        "maximize", "unmaximize", "unminimize", "center", "request_user_attention", "start_resize_dragging",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
        "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
        "set_cursor_position", "set_cursor_visible", "set_effects", "set_enabled", "set_focus",
        "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
        "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
        "set_visible_on_all_workspaces" };
    // The grant test expects 33 window keys for `main`: these 28 and five that go beyond the
    // default, among them `close` and `start_dragging`.
    constexpr std::array<std::string_view, 28> kWindowDefault { "allow-get-all-windows", "allow-scale-factor",
        "allow-inner-position", "allow-outer-position", "allow-inner-size", "allow-outer-size",
        "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized", "allow-is-focused",
        "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable",
        "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
        "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
        "allow-scene-identifier", "allow-internal-toggle-maximize" };

    constexpr std::array<std::string_view, 4> kDeepLinkCommands { "get_current", "register", "unregister",
        "is_registered" };
    // Reading the current link is in the default; registering, unregistering and asking about a
    // registration are not.
    constexpr std::array<std::string_view, 1> kDeepLinkDefault { "allow-get-current" };

    // `message` is a command too, but its permissions come from the alias loop further down, so it
    // has no place in this table.
    constexpr std::array<std::string_view, 2> kDialogCommands { "open", "save" };
    // Three permission names for a single command: `allow-ask`, `allow-confirm` and
    // `allow-message` each grant `message`. The commands `ask` and `confirm` do not exist here.
    constexpr std::array<std::string_view, 3> kDialogMessageAliases { "ask", "confirm", "message" };
    // `allow-message` refers to a permission that exists only after the alias loop has run. The
    // other two aliases can be absent because they would grant the same command again.
    constexpr std::array<std::string_view, 3> kDialogDefault { "allow-message", "allow-save", "allow-open" };

    // No URL patterns are attached here, although the default covers all five commands. The grant
    // test finds a scope on each of their keys.
    constexpr std::array<std::string_view, 5> kHttpCommands { "fetch", "fetch_cancel", "fetch_send",
        "fetch_read_body", "fetch_cancel_body" };
    constexpr std::array<std::string_view, 5> kHttpDefault { "allow-fetch", "allow-fetch-cancel",
        "allow-fetch-send", "allow-fetch-read-body", "allow-fetch-cancel-body" };

    constexpr std::array<std::string_view, 1> kLogCommands { "log" };
    constexpr std::array<std::string_view, 1> kLogDefault { "allow-log" };

    constexpr std::array<std::string_view, 16> kNotificationCommands { "is_permission_granted",
        "request_permission", "notify", "register_action_types", "register_listener", "cancel", "get_pending",
        "remove_active", "get_active", "check_permissions", "show", "batch", "list_channels",
        "delete_channel", "create_channel", "permission_state" };
    constexpr std::array<std::string_view, 16> kNotificationDefault { "allow-is-permission-granted",
        "allow-request-permission", "allow-notify", "allow-register-action-types", "allow-register-listener",
        "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
        "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
        "allow-create-channel", "allow-permission-state" };

    constexpr std::array<std::string_view, 3> kOpenerCommands { "open_url", "open_path",
        "reveal_item_in_dir" };
    // `open_path` is not part of the default. `allow-default-urls` belongs to no command and is
    // added by hand below.
    constexpr std::array<std::string_view, 3> kOpenerDefault { "allow-open-url", "allow-reveal-item-in-dir",
        "allow-default-urls" };

    constexpr std::array<std::string_view, 2> kProcessCommands { "exit", "restart" };
    // The default includes `allow-exit`, while the grant test expects `exit` to be refused and
    // `restart` allowed. A grant of that shape has to name `allow-restart` instead of taking the
    // default as it is.
    constexpr std::array<std::string_view, 2> kProcessDefault { "allow-exit", "allow-restart" };

    constexpr std::array<std::string_view, 5> kShellCommands { "open", "execute", "spawn", "stdin_write",
        "kill" };
    // Only `open`; running a program or writing to its input needs a permission of its own.
    constexpr std::array<std::string_view, 1> kShellDefault { "allow-open" };

    constexpr std::array<std::string_view, 4> kUpdaterCommands { "check", "download", "install",
        "download_and_install" };
    constexpr std::array<std::string_view, 4> kUpdaterDefault { "allow-check", "allow-download",
        "allow-install", "allow-download-and-install" };

    // These members point at the default sets of other manifests, not at single permissions:
    // `core:path:default` is the default of `core:path`. A new `core:` manifest joins the `core`
    // default only when it is listed here.
    constexpr std::array<std::string_view, 9> kCoreDefault { "core:path:default", "core:event:default",
        "core:window:default", "core:webview:default", "core:app:default", "core:image:default",
        "core:resources:default", "core:menu:default", "core:tray:default" };

}

// Each manifest is assigned under a fixed name, so a second call on the same set rebuilds these
// manifests and does not add to them.
void add_framework_manifests(ManifestSet& manifests)
{
    // Set up without the helper, because there are no commands to make permissions from.
    Manifest core;
    core.default_set = make_default_set(kCoreDefault);
    manifests["core"] = std::move(core);

    add(manifests, "core:app", kAppCommands, kAppDefault);
    add(manifests, "core:event", kEventCommands, kEventDefault);
    add(manifests, "core:image", kImageCommands, kImageDefault);
    add(manifests, "core:menu", kMenuCommands, kMenuDefault);
    add(manifests, "core:path", kPathCommands, kPathDefault);
    add(manifests, "core:resources", kResourcesCommands, kResourcesDefault);
    add(manifests, "core:tray", kTrayCommands, kTrayDefault);
    add(manifests, "core:webview", kWebviewCommands, kWebviewDefault);
    add(manifests, "core:window", kWindowCommands, kWindowDefault);
    add(manifests, "deep-link", kDeepLinkCommands, kDeepLinkDefault);

    add(manifests, "dialog", kDialogCommands, kDialogDefault);
    // Has to follow the `add` for dialog, which would replace the manifest and drop the six
    // permissions made here.
    for (auto alias : kDialogMessageAliases) {
        auto& dialog = manifests["dialog"];
        auto allow = "allow-" + std::string(alias);
        auto deny = "deny-" + std::string(alias);
        // The first list holds the commands allowed and the second those denied. For `ask` this
        // gives `allow-ask`, which allows `message`, and the next line gives `deny-ask`, which
        // denies it.
        dialog.permissions[allow] = Permission { allow, { "message" }, {}, {}, {} };
        dialog.permissions[deny] = Permission { deny, {}, { "message" }, {}, {} };
    }

    add(manifests, "http", kHttpCommands, kHttpDefault);
    add(manifests, "log", kLogCommands, kLogDefault);
    add(manifests, "notification", kNotificationCommands, kNotificationDefault);

    add(manifests, "opener", kOpenerCommands, kOpenerDefault);
    // Both command lists are empty, so this permission grants no call by itself. It only
    // contributes four URL patterns, and needs a permission such as `allow-open-url` beside it.
    // Like the dialog aliases, it must come after the `add` for its plugin.
    manifests["opener"].permissions["allow-default-urls"] = Permission { "allow-default-urls", {}, {},
        { { "mailto:*" }, { "tel:*" }, { "http://*" }, { "https://*" } }, {} };

    add(manifests, "process", kProcessCommands, kProcessDefault);
    add(manifests, "shell", kShellCommands, kShellDefault);
    add(manifests, "updater", kUpdaterCommands, kUpdaterDefault);
}

}
