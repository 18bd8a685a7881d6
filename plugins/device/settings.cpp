/*
 * Keeps settings in a map that mirrors one JSON file. The constructor fills the map once, get
 * answers from memory alone, and set writes the complete new file before it changes the map. get
 * and set share one lock, which set holds during the disk work, so a reader may wait for a write.
 */
#include "plugins/device/settings.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"

#include <fstream>
#include <sstream>

namespace kelvora::device::settings {

SettingsStore::SettingsStore(std::filesystem::path const& directory)
    : m_path(directory / "settings.json")
{
    std::ifstream file(m_path, std::ios::binary);
    if (!file)
        return;
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad())
        return;
    auto parsed = framework::Json::parse(text.str(), nullptr, false);
    // Parsing does not throw here; an empty file also ends up discarded and leaves the map empty.
    if (parsed.is_discarded() || !parsed.is_object())
        return;
    for (auto& [key, value] : parsed.items())
        m_values.emplace(key, value);
}

framework::Json SettingsStore::get(std::string const& key) const
{
    std::scoped_lock guard(m_lock);
    auto found = m_values.find(key);
    // A missing key answers null, just like a key stored as null.
    return found == m_values.end() ? framework::Json() : found->second;
}

framework::Result<void> SettingsStore::set(std::string const& key, framework::Json value)
{
    std::scoped_lock guard(m_lock);
    auto folder = m_path.parent_path();
    // A path without a folder part has nothing to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return std::unexpected("Failed to create dir: " + kelvora::os_error_text(error.value()));
    }
    framework::Json whole = framework::Json::object();
    for (auto const& [name, stored] : m_values)
        whole[name] = stored;
    // Copied, not moved, because the map still needs the value after the write.
    whole[key] = value;
    std::string text;
    try {
        // Text that is not valid UTF-8 makes dump throw; at this point neither file nor map has
        // changed.
        text = whole.dump(2);
    } catch (framework::Json::exception const& error) {
        return std::unexpected(std::string("Failed to serialize settings: ") + error.what());
    }
    // Replaced atomically, so a crash mid-write never leaves half a file.
    auto written = kelvora::replace_owner_only(folder, m_path.filename().string(), text);
    if (!written)
        return std::unexpected("Failed to write settings: " + kelvora::os_error_text(written.error()));
    m_values.insert_or_assign(key, std::move(value));
    return {};
}

}
