// A channel the page created and passed as an argument (`"__CHANNEL__:<id>"`):
// the backend sends it ordered messages, numbered 0, 1, 2… per channel.
//
// Threads: send() may be called from any thread; delivery happens on the
// main thread and the page puts messages back in index order.
#pragma once

#include "framework/core/app_handle.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace framework {

class Channel {
public:
    Channel(AppHandle app, std::string window_label, std::uint64_t id);

    // Reads the page's channel reference `"__CHANNEL__:<id>"`.
    static Result<Channel> from_json(AppHandle app, std::string window_label, Json const& value);

    void send(Json const& message) const;
    std::uint64_t id() const { return m_id; }

private:
    AppHandle m_app;
    std::string m_window_label;
    std::uint64_t m_id;
    std::shared_ptr<std::atomic<std::uint64_t>> m_next_index;
};

}
