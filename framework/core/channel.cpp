/*
 * Parses a page's channel reference and sends messages back by evaluating a script in the window
 * that owns it. Each message carries the channel id and a running index, by which the page can
 * restore the order.
 */
#include "framework/core/channel.hpp"

#include <charconv>
#include <fmt/format.h>

namespace framework {

static constexpr std::string_view channel_prefix = "__CHANNEL__:";

// The counter is shared, so copies of a channel continue one numbering instead of each starting at
// 0.
Channel::Channel(AppHandle app, std::string window_label, std::uint64_t id)
    : m_app(std::move(app))
    , m_window_label(std::move(window_label))
    , m_id(id)
    , m_next_index(std::make_shared<std::atomic<std::uint64_t>>(0))
{
}

Result<Channel> Channel::from_json(AppHandle app, std::string window_label, Json const& value)
{
    static constexpr auto expected = "expected a string in the `__CHANNEL__:ID` format";
    if (!value.is_string())
        return std::unexpected(fmt::format("invalid channel value, {}", expected));
    std::string_view text = value.get_ref<std::string const&>();
    if (!text.starts_with(channel_prefix))
        return std::unexpected(fmt::format("invalid channel value, {}", expected));
    text.remove_prefix(channel_prefix.size());
    std::uint64_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole rest must be a number that fits 64 bits: `__CHANNEL__:12` gives 12, while
    // `__CHANNEL__:12a` stops early and is refused.
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::unexpected(fmt::format("invalid channel value, {}", expected));
    return Channel(std::move(app), std::move(window_label), id);
}

void Channel::send(Json const& message) const
{
    // fetch_add returns the old value, so concurrent senders get distinct indexes.
    auto index = m_next_index->fetch_add(1);
    // Invalid UTF-8 is replaced rather than making dump throw.
    m_app.eval_in(m_window_label,
        fmt::format("window.__KELVORA_IPC__ && window.__KELVORA_IPC__.channel({}, {}, {})", m_id, index,
            message.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}
