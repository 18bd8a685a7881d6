/*
 * Checks the permission grant built for window `main` against a hand-written list of command keys,
 * then runs tables of URLs through the scopes that some of those commands carry. All tests but the
 * last read one shared authority, built on first use from the build's hosts; the last makes its
 * own from overridden hosts and leaves the shared one as it was. The URL tests get a command's
 * scope from the permission check, then put each URL through the parser and the matcher. A change
 * to the grant therefore needs a matching change to the key list, its count or the tables.
 */
#include "config/permissions/main_grant.hpp"

#include "framework/acl/scope.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace framework::acl;

namespace {

// Joins by plain concatenation, so the prefix has to bring its own separator: `plugin:device|` and
// `pc_name` give `plugin:device|pc_name`.
std::vector<std::string> with_prefix(std::string const& prefix, std::vector<std::string> const& commands)
{
    std::vector<std::string> keys;
    for (auto const& command : commands)
        keys.push_back(prefix + command);
    return keys;
}

// The full list of keys window `main` may call, written out by hand instead of being read from the
// grant, so that an accidental change to the grant shows up as a difference.
std::set<std::string> granted_keys()
{
    std::set<std::string> keys;
    // A key entered twice collapses in the set without a sound; the fixed count in the first test
    // is what reveals it.
    auto add = [&](std::vector<std::string> const& more) { keys.insert(more.begin(), more.end()); };
    // These 48 commands have no plugin prefix, so their keys are the bare names.
    add({ "app_hosts", "bambu_add_control", "bambu_add_send", "bambu_command", "bambu_connect_send",
        "bambu_connect_status", "bambu_discover", "bambu_list", "bambu_probe", "bambu_remove", "bambu_rename",
        "bambu_states", "bambu_update_code", "cancel_gcode_upload", "close_ssh_tunnel", "download_to_file",
        "fetch_storage_bytes", "inspect_gcode_file", "load_printer_credentials", "local_ipv4_addresses",
        "miravell_labels_export", "miravell_labels_list", "miravell_labels_load",
        "miravell_labels_profile_load", "miravell_labels_profile_save", "miravell_labels_save",
        "open_logs_folder", "open_ssh_tunnel", "power_on_battery", "print_print_report", "printer_fetch",
        "printer_fetch_cancel", "printer_fetch_read", "printer_upload_cancel", "printer_upload_chunk",
        "printer_upload_finish", "printer_upload_open", "save_bytes_to_file", "save_label_sheet",
        "save_print_report", "save_printer_credentials", "set_aside_secret_files", "stage_gcode_chunk",
        "stage_gcode_discard", "stage_gcode_finish", "stage_gcode_open", "unreadable_secret_files",
        "upload_gcode_asset" });
    add(with_prefix("plugin:auth|",
        { "cancel_social_login", "delete_paired_token", "enrollment_cancel", "enrollment_start",
            "enrollment_submit", "get_paired_token", "get_token", "get_user_info", "login_native",
            "login_sources", "logout", "mfa_submit", "refresh", "restore_session", "save_paired_token",
            "start_social_login", "status" }));
    add(with_prefix(
        "plugin:device|", { "fingerprint", "mac_address", "pc_name", "settings_get", "settings_set" }));
    add(with_prefix("plugin:vpn|",
        { "biometric_authenticate", "biometric_check", "vpn_check_keys_sync", "vpn_force_reset",
            "vpn_generate_keys", "vpn_get_config", "vpn_profile_enabled", "vpn_quick_connect",
            "vpn_recover_keys", "vpn_registration_status", "vpn_runtime_status", "vpn_status", "vpn_stop",
            "vpn_sync_config" }));
    // Eight of the app plugin's 15 commands, the same eight that its default set names. Commands
    // such as `show` and `set_theme` stay out.
    add(with_prefix("plugin:app|",
        { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
            "supports_multiple_windows", "version", "framework_version" }));
    add(with_prefix("plugin:event|", { "emit", "emit_to", "listen", "unlisten" }));
    add(with_prefix("plugin:image|", { "from_bytes", "from_path", "new", "rgba", "size" }));
    add(with_prefix("plugin:menu|",
        { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
            "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
            "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
            "set_checked", "set_enabled", "set_icon", "set_text", "text" }));
    add(with_prefix("plugin:path|",
        { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
            "resolve_directory" }));
    // Written as a full key, since a prefix call for a single command would gain nothing.
    add({ "plugin:resources|close" });
    add(with_prefix("plugin:tray|",
        { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
            "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
            "set_visible" }));
    add(with_prefix("plugin:webview|",
        { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" }));
    // The 28 commands of the window plugin's default set plus five more: `close`, `minimize`,
    // `toggle_maximize`, `start_dragging` and `set_decorations`. Other setters, such as
    // `set_title`, are expected to be refused further down.
    add(with_prefix("plugin:window|",
        { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
            "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
            "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
            "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
            "primary_monitor", "scale_factor", "scene_identifier", "theme", "title", "close", "minimize",
            "toggle_maximize", "internal_toggle_maximize", "start_dragging", "set_decorations" }));
    // One command from each of six plugins. Their neighbours, such as `plugin:dialog|save` and
    // `plugin:process|exit`, are left out on purpose and checked as refusals below.
    add({ "plugin:deep-link|get_current", "plugin:dialog|open", "plugin:log|log", "plugin:opener|open_url",
        "plugin:process|restart", "plugin:shell|open" });
    // Each of these five keys must also carry a URL scope, which the scope test checks.
    add(with_prefix(
        "plugin:http|", { "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body" }));
    add(with_prefix("plugin:notification|",
        { "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
            "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
            "register_action_types", "register_listener", "remove_active", "request_permission", "show" }));
    add(with_prefix("plugin:updater|", { "check", "download", "download_and_install", "install" }));
    return keys;
}

// Built at the first call and then shared by the tests. It is const, so no test can change the
// grant that another one sees.
Authority const& authority()
{
    static Authority const built = *kelvora::config::command_authority(kelvora::config::build_hosts());
    return built;
}

// Asks as a local page of `main` and returns the scope attached to the key. A key that is refused
// or has no scope records a failure and yields an empty scope, so the calling test goes on without
// reading a missing value.
CommandScope scope_of(std::string const& key)
{
    auto checked = authority().check(key, "main", "main", true);
    EXPECT_TRUE(checked.has_value() && checked->has_value()) << key;
    // The first star takes the value out of the expected, the second out of the optional.
    return checked && *checked ? **checked : CommandScope {};
}

}

// Compares the grant with the list in both directions, then asks the check itself about each key
// from the right caller and from two wrong ones.
TEST(MainGrant, ExactlyTheGrantedKeysEachWithOneLocalEntryForMain)
{
    auto const expected = granted_keys();
    // 48 bare keys and 164 plugin keys. Adding or removing a granted command means changing this
    // number along with the list.
    ASSERT_EQ(expected.size(), 212u);
    auto const& grant = authority().grant();
    EXPECT_TRUE(grant.has_app_manifest);
    // With no deny entries and no global scopes, the allow entries alone decide each answer in
    // these tests.
    EXPECT_TRUE(grant.denied.empty());
    EXPECT_TRUE(grant.global_scopes.empty());
    std::set<std::string> actual;
    for (auto const& [key, entries] : grant.allowed) {
        actual.insert(key);
        // Stops the test when the count differs, because the lines below read `entries[0]`.
        ASSERT_EQ(entries.size(), 1u) << key;
        EXPECT_EQ(entries[0].windows, std::vector<std::string> { "main" }) << key;
        // Without web-view patterns an entry can match only through its window label.
        EXPECT_TRUE(entries[0].webviews.empty()) << key;
    }
    // Equality of the two sets catches a key the grant has in excess as well as one it lacks.
    EXPECT_EQ(actual, expected);

    for (auto const& key : expected) {
        auto allowed = authority().check(key, "main", "main", true);
        // Looks at the outer result only: an allowed command without a scope answers with an empty
        // optional, which still counts as allowed.
        EXPECT_TRUE(allowed.has_value()) << key;
        auto refused = "Command " + key + " not allowed by ACL";
        // Another window is refused even though the key itself is granted.
        EXPECT_EQ(authority().check(key, "settings", "settings", true).error(), refused);
        // The labels are right here but the page is not local, and that alone must be enough to
        // refuse.
        EXPECT_EQ(authority().check(key, "main", "main", false).error(), refused);
    }
}

// The first ten keys are commands the framework manifests define, which shows that defining a
// command does not grant it. The last three match no granted key; `Printer_fetch` differs from a
// granted key only in its capital letter, so the lookup has to be case-sensitive.
TEST(MainGrant, RefusesWhatIsNotGranted)
{
    for (std::string key : { "plugin:window|set_title", "plugin:window|set_size", "plugin:window|show",
             "plugin:window|create", "plugin:dialog|save", "plugin:dialog|message", "plugin:process|exit",
             "plugin:opener|reveal_item_in_dir", "plugin:opener|open_path", "plugin:shell|execute",
             "plugin:auth|nonexistent", "no_such_command", "Printer_fetch" }) {
        EXPECT_EQ(
            authority().check(key, "main", "main", true).error(), "Command " + key + " not allowed by ACL");
    }
}

// Pins which commands carry a scope, under which id, and the exact patterns in each.
TEST(MainGrant, ScopesOfTheOpenerAndHttpCommands)
{
    auto const& grant = authority().grant();
    ASSERT_EQ(grant.scopes.size(), 6u);
    EXPECT_EQ(grant.allowed.at("plugin:opener|open_url")[0].scope_id, 1u);
    // The ids follow the order of the list below: `fetch` has 2, `fetch_cancel` 3, and so on up to
    // `fetch_cancel_body` with 6. Reordering the names breaks the comparison.
    std::uint64_t id = 2;
    for (auto const* command :
        { "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body" })
        EXPECT_EQ(grant.allowed.at(std::string("plugin:http|") + command)[0].scope_id, id++) << command;
    std::size_t scoped = 0;
    // Adds 1 for each key whose entry has a scope. The six ids checked above already account for
    // the total, so any further scoped command would raise it to 7. Reading `entries[0]` is enough
    // because each key has exactly one entry.
    for (auto const& [key, entries] : grant.allowed)
        scoped += entries[0].scope_id.has_value();
    EXPECT_EQ(scoped, 6u);

    EXPECT_EQ(grant.scopes.at(1).allow,
        (std::vector<ScopeEntry> { { "https://wiki.bambulab.com/en/software/bambu-connect" },
            { "https://kelvora.tech/**" }, { "https://slicer.kelvora.tech/**" },
            { "https://hub.kelvora.tech/deleteaccount" } }));
    // Three kinds of pattern: whole hosts over HTTPS, fixed ports on any host, and address ranges
    // on any port. The ranges spell out their numbers as expressions: `1[6-9]|2[0-9]|3[01]` is 16
    // to 31, and `6[4-9]|[7-9][0-9]|1[01][0-9]|12[0-7]` is 64 to 127.
    std::vector<ScopeEntry> const http {
        { "https://hub.kelvora.tech/**" },
        { "https://id.kelvora.tech/**" },
        { "http://*:7125/**" },
        { "http://*:7200/**" },
        { "http://*:1984/**" },
        { "http://*:8080/**" },
        { "http://100.64.*/**" },
        { "http://100.64.*:*/**" },
        { R"(http://(10\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" },
        { R"(http://(172\.(?:1[6-9]|2[0-9]|3[01])\.\d{1,3}\.\d{1,3}):*/**)" },
        { R"(http://(192\.168\.\d{1,3}\.\d{1,3}):*/**)" },
        { R"(http://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" },
        { R"(http://(100\.(?:6[4-9]|[7-9][0-9]|1[01][0-9]|12[0-7])\.\d{1,3}\.\d{1,3}):*/**)" },
    };
    // Every HTTP command has its own copy of the same list, so a pattern added for one of them has
    // to reach all five.
    for (std::uint64_t scope = 2; scope <= 6; ++scope) {
        EXPECT_EQ(grant.scopes.at(scope).allow, http) << scope;
        EXPECT_TRUE(grant.scopes.at(scope).deny.empty());
    }
}

// Works through the pattern list above with URLs on both sides of each limit: scheme, host, port
// and the first and last address of a range.
TEST(MainGrant, HttpScopeUrls)
{
    struct Case {
        char const* url;
        bool allowed;
    };
    // The URLs are matched after parsing, which explains some results. Upper-case hosts and an
    // explicit default port still match, user info is ignored, and hexadecimal or shortened IPv4
    // hosts count as the address they stand for. The host with 256 as its last number is refused
    // although its port is open to any host, because it does not parse.
    Case const cases[] = {
        { "https://hub.kelvora.tech/api/v1/devices?page=2", true },
        { "https://hub.kelvora.tech", true },
        { "https://HUB.Kelvora.tech:443/x#f", true },
        { "https://user:pw@hub.kelvora.tech/x", true },
        { "https://id.kelvora.tech/realms/x/protocol/openid-connect/token", true },
        { "http://hub.kelvora.tech/", false },
        { "https://hub.kelvora.tech:8443/", false },
        { "https://hub.kelvora.tech.evil.example/", false },
        { "https://hub.kelvora.tech@evil.example/", false },
        { "https://evil.example/https://hub.kelvora.tech/", false },
        { "https://kelvora.tech/", false },
        { "https://other.example/", false },
        // Printer service ports, any host, plain HTTP only.
        { "http://192.168.1.20:7125/server/info", true },
        { "http://printer.local:7125/", true },
        { "http://printer.local:7200/quorvane/hello", true },
        { "http://printer.local:1984/api/stream", true },
        { "http://printer.local:8080/?action=stream", true },
        { "http://[::1]:7125/", true },
        { "https://printer.local:7125/", false },
        { "ws://192.168.1.20:7125/websocket", false },
        { "http://printer.local:7126/", false },
        { "http://public.example:9000/", false },
        { "http://public.example/", false },
        // 100.64.* by name: default port, or any port.
        { "http://100.64.printer/", true },
        { "http://100.64.printer:9000/", true },
        { "http://100.640.printer/", false },
        // Private ranges on any port, with their boundaries.
        { "http://10.0.0.5/", true },
        { "http://10.0.0.5:80/", true },
        { "http://10.255.255.255:65535/x", true },
        { "http://9.255.255.255:9000/", false },
        { "http://11.0.0.0:9000/", false },
        { "http://0x0A000001:9000/", true },
        { "http://10.0.0.5.evil.example:9000/", false },
        { "http://172.16.0.0:9000/", true },
        { "http://172.31.255.255:9000/", true },
        { "http://172.15.255.255:9000/", false },
        { "http://172.32.0.0:9000/", false },
        { "http://192.168.0.0:9000/", true },
        { "http://192.168.255.255:9000/", true },
        { "http://192.169.0.1:9000/", false },
        { "http://192.167.255.255:9000/", false },
        { "http://127.0.0.1:9999/", true },
        { "http://127.1:9999/", true },
        { "http://127.255.255.255:9999/", true },
        { "http://128.0.0.1:9999/", false },
        { "http://100.64.0.0:9000/", true },
        { "http://100.70.3.4:8080/", true },
        { "http://100.127.255.255:9000/", true },
        { "http://100.63.255.255:9000/", false },
        { "http://100.128.0.0:9000/", false },
        { "http://user:pw@192.168.1.20:9000/", true },
        { "http://192.168.1.256:7125/", false },
        { "not a url", false },
    };
    // Compiled once for the whole table. The scope of `fetch` can speak for the other four
    // commands, since the previous test holds their lists equal.
    auto const compiled = HttpScope::compile(scope_of("plugin:http|fetch"));
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    for (auto const& c : cases) {
        auto const url = framework::net::parse_url(c.url);
        // A URL that does not parse counts as not allowed, and the short circuit keeps the matcher
        // from being handed an empty result.
        EXPECT_EQ(url && compiled->allows(*url), c.allowed) << c.url;
    }
}

// The opener matches more strictly than the HTTP scope: user info in front of a permitted host is
// enough for a refusal here.
TEST(MainGrant, OpenerScopeUrls)
{
    struct Case {
        char const* url;
        bool allowed;
    };
    Case const cases[] = {
        { "https://wiki.bambulab.com/en/software/bambu-connect", true },
        { "https://WIKI.bambulab.com:443/en/software/bambu-connect", true },
        { "https://wiki.bambulab.com/en/software/bambu-connect/", false },
        { "https://wiki.bambulab.com/en/software/bambu-connect?x=1", false },
        { "https://wiki.bambulab.com/en/software/other", false },
        { "http://wiki.bambulab.com/en/software/bambu-connect", false },
        { "https://kelvora.tech", true },
        { "https://kelvora.tech/any/page?x=1#y", true },
        { "https://slicer.kelvora.tech/download", true },
        { "https://kelvora.tech:8443/", false },
        { "http://kelvora.tech/", false },
        { "https://user@kelvora.tech/", false },
        { "https://kelvora.tech.evil.example/", false },
        { "https://evil.example/?https://kelvora.tech/", false },
        { "https://hub.kelvora.tech/deleteaccount", true },
        { "https://hub.kelvora.tech/x/../deleteaccount", true },
        { "https://hub.kelvora.tech/deleteaccount/", false },
        { "https://hub.kelvora.tech/devices", false },
        { "mailto:someone@kelvora.tech", false },
        { "tel:+100", false },
    };
    auto const scope = scope_of("plugin:opener|open_url");
    for (auto const& c : cases) {
        auto parsed = framework::net::parse_url(c.url);
        EXPECT_EQ(parsed && opener_scope_allows(scope, *parsed), c.allowed) << c.url;
    }
}

// Shows that the scopes are derived from the host table: overriding the hub host must move the
// patterns of both the HTTP and the opener commands.
TEST(MainGrant, ScopesFollowTheTestHostOverride)
{
    auto const hosts
        = kelvora::config::apply_test_override(kelvora::config::build_hosts(), "hub=https://127.0.0.1:8443");
    ASSERT_TRUE(hosts.has_value());
    // This local hides the shared `authority()` function for the rest of the test, so the checks
    // below use the overridden hosts.
    auto const authority = kelvora::config::command_authority(*hosts);
    ASSERT_TRUE(authority.has_value());
    auto const http = **authority->check("plugin:http|fetch", "main", "main", true);
    // No usual pattern could let this URL through, as the loopback range is open for plain HTTP
    // only. A pass therefore comes from the override.
    EXPECT_TRUE(
        http_scope_allows(http, framework::net::parse_url("https://127.0.0.1:8443/api/v1/devices").value()));
    // The override replaces the hub and does not add a second one, so the usual host is now
    // refused.
    EXPECT_FALSE(http_scope_allows(
        http, framework::net::parse_url("https://hub.kelvora.tech/api/v1/devices").value()));
    auto const opener = **authority->check("plugin:opener|open_url", "main", "main", true);
    EXPECT_TRUE(opener_scope_allows(
        opener, framework::net::parse_url("https://127.0.0.1:8443/deleteaccount").value()));
}
