// Rules shared by the report and label-sheet records: millimetres as 32-bit
// floats turned into points, gray levels, character counts, and a reader of
// record JSON in which every listed key is required, other keys are ignored,
// and a record may also be an array of its values in key order.
// Thread: any.
#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::pdf_common {

// 72 ÷ 25.4 as a 32-bit float.
inline constexpr float kPointsPerMm = static_cast<float>(72.0 / 25.4);

inline float to_pt(float mm) { return mm * kPointsPerMm; }

// The 8-bit level of a record gray (0 black, 1 white), halves rounded away from zero.
int gray_level(float gray);

// Unicode scalar values in valid UTF-8 text.
std::size_t scalar_count(std::string_view text);

// `suggested` when it ends in ".pdf" (any letter case) after at least one byte, else `fallback`.
std::string pdf_file_name(std::string const& suggested, std::string const& fallback);

class DocFields {
public:
    static framework::Result<DocFields> open(
        framework::Json const& value, std::string_view type, std::initializer_list<std::string_view> keys);

    framework::Result<float> number(std::string_view key) const;
    framework::Result<std::string> text(std::string_view key) const;
    // A whole, non-negative JSON integer.
    framework::Result<std::uint64_t> index(std::string_view key) const;
    framework::Result<framework::Json const*> value(std::string_view key) const;

    template <typename Reader>
    auto list(std::string_view key, Reader read) const -> framework::Result<
        std::vector<typename std::invoke_result_t<Reader, framework::Json const&>::value_type>>
    {
        using Item = typename std::invoke_result_t<Reader, framework::Json const&>::value_type;
        auto const* items = TRY(value(key));
        if (!items->is_array())
            return std::unexpected(wrong_type(key, "a sequence"));
        std::vector<Item> out;
        out.reserve(items->size());
        for (auto const& item : *items)
            out.push_back(TRY(read(item)));
        return out;
    }

private:
    DocFields(
        framework::Json const& value, std::string_view type, std::initializer_list<std::string_view> keys)
        : m_value(&value)
        , m_type(type)
        , m_keys(keys)
    {
    }
    std::string wrong_type(std::string_view key, std::string_view expected) const;

    framework::Json const* m_value;
    std::string_view m_type;
    std::vector<std::string_view> m_keys;
};

}
