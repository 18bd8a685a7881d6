// The device settings store: a map from key to JSON value, loaded once from
// `settings.json` in the application data folder and written whole on every
// change. Threads: any; one lock serialises reads and changes.
#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace kelvora::device::settings {

class SettingsStore {
public:
    // Reads `<directory>/settings.json`; a missing, unreadable or malformed file gives an empty store.
    explicit SettingsStore(std::filesystem::path const& directory);

    framework::Json get(std::string const& key) const;
    // Replaces the file atomically, then keeps the value in memory: a failed
    // write is answered and the old value stays, so memory never holds what
    // the file does not.
    framework::Result<void> set(std::string const& key, framework::Json value);

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    mutable std::mutex m_lock; // guards m_values and the file
    std::map<std::string, framework::Json> m_values;
};

}
