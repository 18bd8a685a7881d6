/*
 * Tables of command names are turned into permission manifests and stored in the set under the
 * names the grant code looks up. The application's commands are grouped by hand into named allow
 * permissions, while each plugin command gets a generated allow and deny pair. The main window's
 * capability takes every `allow-` permission found in these four manifests, so a command added to
 * a table here is also granted to that window.
 */
#include "config/permissions/app_manifests.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace kelvora::config {

namespace {

    using framework::acl::add_allow_permission;
    using framework::acl::add_pair_permissions;
    using framework::acl::Manifest;

    // The views point at string literals, which live as long as the program.
    struct AppPermission {
        std::string_view identifier;
        std::vector<std::string_view> commands;
    };

    // An identifier is a label of its own and need not match its commands: "allow-app-logs" covers
    // open_logs_folder. The array size must follow the rows, since a missing row would leave an
    // entry with an empty identifier.
    std::array<AppPermission, 19> const kAppPermissions { {
        { "allow-app-hosts", { "app_hosts" } },
        { "allow-app-logs", { "open_logs_folder" } },
        { "allow-bambu",
            { "bambu_discover", "bambu_list", "bambu_states", "bambu_probe", "bambu_add_send",
                "bambu_add_control", "bambu_update_code", "bambu_command", "bambu_rename", "bambu_remove",
                "bambu_connect_status", "bambu_connect_send" } },
        { "allow-close-ssh-tunnel", { "close_ssh_tunnel" } },
        { "allow-download-to-file", { "download_to_file" } },
        { "allow-fetch-storage-bytes", { "fetch_storage_bytes" } },
        { "allow-gcode-library",
            { "upload_gcode_asset", "cancel_gcode_upload", "inspect_gcode_file", "stage_gcode_open",
                "stage_gcode_chunk", "stage_gcode_finish", "stage_gcode_discard" } },
        { "allow-local-ipv4-addresses", { "local_ipv4_addresses" } },
        { "allow-miravell-labels",
            { "miravell_labels_list", "miravell_labels_load", "miravell_labels_save",
                "miravell_labels_export", "miravell_labels_profile_load", "miravell_labels_profile_save" } },
        { "allow-open-ssh-tunnel", { "open_ssh_tunnel" } },
        { "allow-power-on-battery", { "power_on_battery" } },
        { "allow-print-print-report", { "print_print_report" } },
        { "allow-printer-credentials", { "load_printer_credentials", "save_printer_credentials" } },
        { "allow-printer-http", { "printer_fetch", "printer_fetch_read", "printer_fetch_cancel" } },
        { "allow-printer-upload",
            { "printer_upload_open", "printer_upload_chunk", "printer_upload_finish",
                "printer_upload_cancel" } },
        { "allow-save-bytes-to-file", { "save_bytes_to_file" } },
        { "allow-save-label-sheet", { "save_label_sheet" } },
        { "allow-save-print-report", { "save_print_report" } },
        { "allow-secret-files", { "unreadable_secret_files", "set_aside_secret_files" } },
    } };

    // Command names use underscores, while the generated permissions use hyphens: get_paired_token
    // yields allow-get-paired-token and its deny- twin. As each command gives two permissions,
    // these 17 make 34. A size larger than the list would add empty names.
    constexpr std::array<std::string_view, 17> kAuthCommands { "cancel_social_login", "delete_paired_token",
        "enrollment_cancel", "enrollment_start", "enrollment_submit", "get_paired_token", "get_token",
        "get_user_info", "login_native", "login_sources", "logout", "mfa_submit", "refresh",
        "restore_session", "save_paired_token", "start_social_login", "status" };

    constexpr std::array<std::string_view, 5> kDeviceCommands { "fingerprint", "mac_address", "pc_name",
        "settings_get", "settings_set" };

    constexpr std::array<std::string_view, 14> kVpnCommands { "biometric_authenticate", "biometric_check",
        "vpn_check_keys_sync", "vpn_force_reset", "vpn_generate_keys", "vpn_get_config",
        "vpn_profile_enabled", "vpn_quick_connect", "vpn_recover_keys", "vpn_registration_status",
        "vpn_runtime_status", "vpn_status", "vpn_stop", "vpn_sync_config" };

    // Taking a span lets one function serve tables of different lengths.
    Manifest pairs(std::span<std::string_view const> commands)
    {
        Manifest manifest;
        add_pair_permissions(manifest, commands);
        return manifest;
    }

}

// The set is changed in place, and entries under other names, such as the framework's manifests,
// are left alone.
void add_app_manifests(framework::acl::ManifestSet& manifests)
{
    Manifest app;
    for (auto const& permission : kAppPermissions)
        add_allow_permission(app, permission.identifier, permission.commands);
    // Assigning by key replaces a manifest already stored under that name rather than merging with
    // it.
    manifests[std::string(framework::acl::kAppManifest)] = std::move(app);
    manifests["auth"] = pairs(kAuthCommands);
    manifests["device"] = pairs(kDeviceCommands);
    manifests["vpn"] = pairs(kVpnCommands);
}

}
