// The application context the builder takes: the configuration, the package
// information, the command authority, the window icon and the assets.
#pragma once

#include "framework/core/assets.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"
#include "framework/core/scope.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct Rgba {
    std::uint8_t r { 0 }, g { 0 }, b { 0 }, a { 255 };
};

// How the title bar is drawn: by the desktop (`visible`), or left to the page
// (`transparent`, `overlay`), which on Linux means client-side decorations
// with an empty title bar: resize edges and shadow stay.
enum class TitleBarStyle { visible, transparent, overlay };

struct WindowConfig {
    std::string label;
    bool create { true };
    std::string url { "index.html" }; // a path inside the embedded assets
    std::string title;
    int width { 800 };
    int height { 600 };
    std::optional<int> min_width, min_height;
    std::optional<int> max_width, max_height;
    std::optional<int> x, y;
    bool center { false };
    std::optional<Rgba> background_color;
    // False: dropped files reach the page as DOM events, the native layer takes none.
    bool drag_drop_enabled { true };
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool decorations { true };
    TitleBarStyle title_bar_style { TitleBarStyle::visible };
    bool visible { true };
    bool focus { true };
    bool fullscreen { false };
    bool maximized { false };
    bool always_on_top { false };
    bool skip_taskbar { false };
    bool zoom_hotkeys_enabled { false };
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<WindowConfig> windows;
    std::string csp; // the policy text; served pages get `script-src 'self' <hashes>` added
    bool freeze_prototype { false };
    bool dangerous_disable_asset_csp_modification { false };
    std::vector<std::string> icons;
    std::map<std::string, Json> plugins; // plugin name → its settings
};

struct SemVer {
    std::uint64_t major { 0 }, minor { 0 }, patch { 0 };
    std::string to_string() const;
    // `major.minor.patch`; anything else is an error.
    static Result<SemVer> parse(std::string_view text);
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Icon {
    int width { 0 };
    int height { 0 };
    std::span<std::uint8_t const> rgba; // width × height × 4 bytes
};

// Decides one call from a web view: the command key, the calling window's
// and web view's labels, and whether the page is the application's own.
// Refusals carry the text the page receives. Read-only, callable from any thread.
using CommandAuthority = std::function<Result<std::optional<CommandScope>>(std::string_view command_key,
    std::string_view window_label, std::string_view webview_label, bool local_origin)>;

struct Context {
    AppConfig config;
    PackageInfo package;
    CommandAuthority authority;
    Icon icon;
    Assets assets;
};

}
