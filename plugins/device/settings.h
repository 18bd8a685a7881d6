// The device settings store: a map from key to JSON value, loaded once from
// `settings.json` in the application data folder and written whole on every
// change. Threads: any; one lock serialises reads and changes.
#pragma once

#include <framework/json.h>
#include <framework/result.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace device::settings {

class SettingsStore {
public:
    // Reads `<directory>/settings.json`; a missing, unreadable or malformed file gives an empty store.
    explicit SettingsStore(std::filesystem::path const& directory);

    framework::Json get(std::string const& key) const;
    // Keeps the value in memory, then replaces the file atomically; a failed
    // write is answered while the value stays set.
    framework::Result<void> set(std::string const& key, framework::Json value);

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    mutable std::mutex m_lock; // guards m_values and the file
    std::map<std::string, framework::Json> m_values;
};

}
