/*
 * The application's manifests are checked through manifest_set(), so the tests see them side by
 * side with the framework's, as the grant code does. The first case compares the allowed commands
 * with a separately kept list, the second checks the shape of the plugin manifests, and the last
 * fixes the full list of manifest names. Adding or removing a command therefore means changing the
 * table, the list or the counts here together.
 */
#include "config/permissions/app_manifests.hpp"
#include "config/permissions/main_grant.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace framework::acl;

namespace {

// The commands the application's router serves.
std::set<std::string> const kAppCommands { "app_hosts", "bambu_add_control", "bambu_add_send",
    "bambu_command", "bambu_connect_send", "bambu_connect_status", "bambu_discover", "bambu_list",
    "bambu_probe", "bambu_remove", "bambu_rename", "bambu_states", "bambu_update_code", "cancel_gcode_upload",
    "close_ssh_tunnel", "download_to_file", "fetch_storage_bytes", "inspect_gcode_file",
    "load_printer_credentials", "local_ipv4_addresses", "miravell_labels_export", "miravell_labels_list",
    "miravell_labels_load", "miravell_labels_profile_load", "miravell_labels_profile_save",
    "miravell_labels_save", "open_logs_folder", "open_ssh_tunnel", "power_on_battery", "print_print_report",
    "printer_fetch", "printer_fetch_cancel", "printer_fetch_read", "printer_upload_cancel",
    "printer_upload_chunk", "printer_upload_finish", "printer_upload_open", "save_bytes_to_file",
    "save_label_sheet", "save_print_report", "save_printer_credentials", "set_aside_secret_files",
    "stage_gcode_chunk", "stage_gcode_discard", "stage_gcode_finish", "stage_gcode_open",
    "unreadable_secret_files", "upload_gcode_asset" };

}

TEST(AppManifests, AppAclCoversEachApplicationCommandOnce)
{
    auto const set = kelvora::config::manifest_set();
    auto const& app = set.at("__app-acl__");
    EXPECT_FALSE(app.default_set.has_value());
    EXPECT_EQ(app.permissions.size(), 19u);
    // A multiset keeps repeats, so a command allowed by two permissions raises the size above 48.
    // The set comparison below drops repeats and catches missing or unknown names instead.
    std::multiset<std::string> allowed;
    for (auto const& [identifier, permission] : app.permissions) {
        // The key and the identifier inside the permission are stored separately and have to
        // agree.
        EXPECT_EQ(identifier, permission.identifier);
        EXPECT_TRUE(permission.commands_deny.empty() && permission.scope_allow.empty()) << identifier;
        allowed.insert(permission.commands_allow.begin(), permission.commands_allow.end());
    }
    EXPECT_EQ(allowed.size(), 48u);
    EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()), kAppCommands);
    EXPECT_EQ(
        app.permissions.at("allow-app-logs").commands_allow, std::vector<std::string> { "open_logs_folder" });
    EXPECT_EQ(app.permissions.at("allow-print-print-report").commands_allow,
        std::vector<std::string> { "print_print_report" });
}

TEST(AppManifests, PluginManifestsArePairsWithoutDefault)
{
    auto const set = kelvora::config::manifest_set();
    // Each count is twice the number of commands in the plugin's table: 17, 5 and 14 commands give
    // 34, 10 and 28 permissions.
    for (auto [name, count] :
        { std::pair { "auth", 34u }, std::pair { "device", 10u }, std::pair { "vpn", 28u } }) {
        // Adds the plugin's name to failure messages, which would otherwise look alike for the
        // three rounds.
        SCOPED_TRACE(name);
        auto const& manifest = set.at(name);
        EXPECT_EQ(manifest.permissions.size(), count);
        EXPECT_FALSE(manifest.default_set.has_value());
        // With no default set, asking for one has to be an error and not an empty list of
        // permissions.
        EXPECT_FALSE(expand(set, "", std::string(name) + ":default").has_value());
        // Byte order puts every allow- before every deny-.
        EXPECT_TRUE(manifest.permissions.begin()->first.starts_with("allow-"));
        EXPECT_TRUE(manifest.permissions.rbegin()->first.starts_with("deny-"));
    }
    // The permission name has hyphens, but the command inside keeps its underscores.
    EXPECT_EQ(set.at("auth").permissions.at("allow-get-paired-token").commands_allow,
        std::vector<std::string> { "get_paired_token" });
    EXPECT_EQ(set.at("vpn").permissions.at("deny-vpn-quick-connect").commands_deny,
        std::vector<std::string> { "vpn_quick_connect" });
}

TEST(AppManifests, ManifestSetNamesInOrder)
{
    std::vector<std::string> names;
    // The set is a temporary that lasts only as long as the loop, so the names are copied out.
    for (auto const& [name, manifest] : kelvora::config::manifest_set())
        names.push_back(name);
    // The order is by bytes: `_` sorts before the lower-case letters, which puts "__app-acl__"
    // first, and "core" comes before the longer names that start with it.
    EXPECT_EQ(names,
        (std::vector<std::string> { "__app-acl__", "auth", "core", "core:app", "core:event", "core:image",
            "core:menu", "core:path", "core:resources", "core:tray", "core:webview", "core:window",
            "deep-link", "device", "dialog", "http", "log", "notification", "opener", "process", "shell",
            "updater", "vpn" }));
}
