// The deep-link plugin (`deep-link`): URLs of the configured schemes given on
// a command line are announced as the event "deep-link://new-url" with the
// list of URLs, the last list is kept for `get_current`, and an AppImage can
// register the schemes with the desktop.
//
// Threads: DeepLink may be used from any thread; events are emitted on the
// calling thread.
#pragma once

#include "framework/core/app.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework::deep_link {

inline constexpr char const* kNewUrlEvent = "deep-link://new-url";

class DeepLink {
public:
    DeepLink(AppHandle app, std::vector<std::string> schemes);

    std::vector<std::string> const& schemes() const { return m_schemes; }
    // The URLs of the last opened deep link, if any arrived.
    std::optional<std::vector<std::string>> current() const;

    // Announces the arguments that are URLs of a configured scheme, if any.
    void handle_cli_arguments(std::vector<std::string> const& arguments);

    // Makes this program the desktop's handler of every configured scheme:
    // a desktop entry that starts `executable` with the URL, set as the
    // default for `x-scheme-handler/<scheme>`.
    Result<void> register_all(std::filesystem::path const& executable) const;

private:
    std::vector<std::string> urls_of_schemes(std::vector<std::string> const& arguments) const;

    AppHandle m_app;
    std::vector<std::string> m_schemes;
    mutable std::mutex m_lock; // guards m_current
    std::optional<std::vector<std::string>> m_current;
};

std::unique_ptr<Plugin> init();

}
