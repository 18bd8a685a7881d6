/*
 * Keeps the ids of uploads to stop, so that a cancel made on one thread is seen at the encryptor's
 * next write; a mark stays until forget_cancelled removes it.
 */
#include "src/gcode_library/cancel.hpp"

#include "src/gcode_library/gcode_library.hpp"

#include "framework/core/log.hpp"

#include <mutex>
#include <set>

namespace kelvora::gcode_library {

namespace {

    struct Cancelled {
        std::mutex lock;
        std::set<std::string> ids;
    };

    Cancelled& cancelled()
    {
        // Built on first use; C++ guarantees that threads arriving together still construct it
        // once.
        static Cancelled set;
        return set;
    }

}

void cancel_gcode_upload(std::string const& sha256)
{
    framework::log::record(framework::log::Level::Info, kLogTarget, "Отмена загрузки G-code {}", sha256);
    auto& set = cancelled();
    std::scoped_lock guard(set.lock);
    set.ids.insert(sha256);
}

bool is_cancelled(std::string const& sha256)
{
    auto& set = cancelled();
    std::scoped_lock guard(set.lock);
    return set.ids.contains(sha256);
}

void forget_cancelled(std::string const& sha256)
{
    auto& set = cancelled();
    std::scoped_lock guard(set.lock);
    set.ids.erase(sha256);
}

}
