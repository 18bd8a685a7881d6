// Request headers of an IPC call; names compare without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

class Headers {
public:
    // Adds a header; an existing one of the same name is kept and this one appended.
    void append(std::string name, std::string value);
    // The first value of the header, if present.
    std::optional<std::string_view> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    std::vector<std::pair<std::string, std::string>> const& entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

}
