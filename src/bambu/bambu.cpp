/*
 * Connects printer discovery and the printer manager to the application and offers them as
 * commands that answer with JSON or an error text. setup registers both objects and spawns one
 * background coroutine, which restores the printers and then feeds published presence lists to the
 * manager. The lists travel from the discovery callback through PresenceChannel, which keeps just
 * the newest. shutdown stops discovery and closes the channel before it waits for the manager.
 */
#include "src/bambu/bambu.hpp"
#include "framework/core/result.hpp"

#include "libs/common/text/text.hpp"
#include "src/printer_credentials/printer_credentials.hpp"

#include "framework/core/log.hpp"
#include "framework/core/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/stat.h>

namespace kelvora::bambu {

namespace asio = boost::asio;
using framework::Json;
using LogLevel = framework::log::Level;
using kb::bambu::discovery::SeenDto;

namespace {

    constexpr char const* log_target = "kelvora_hub_lib::bambu";

    // Turns a manager or registry result into a command answer: an error passes through as text, a
    // void success becomes JSON null and a value goes through its to_json.
    template <typename T> framework::Result<Json> answer(std::expected<T, std::string> result)
    {
        if (!result)
            return std::unexpected(std::move(result.error()));
        if constexpr (std::is_void_v<T>)
            return Json(nullptr);
        else
            return Json(to_json(*result));
    }

}

// Hands presence lists from the discovery callback to one waiting coroutine, keeping the newest
// list and not a queue. The list sits under the mutex, while the channel of capacity one carries
// only the signal that something changed. Three puts before the reader wakes therefore give it one
// signal and the third list.
class PresenceChannel {
public:
    PresenceChannel()
        : m_changed(framework::runtime::io().get_executor(), 1)
    {
    }
    void put(std::vector<SeenDto> list)
    {
        {
            std::scoped_lock guard(m_lock);
            m_latest = std::move(list);
        }
        // The result can be ignored: a full channel means a wake-up is already pending, and it
        // will read the list stored above. The order matters, as signalling first could wake the
        // reader to the old list.
        m_changed.try_send(boost::system::error_code {});
    }
    // The newest list, or none once closed.
    framework::Task<std::optional<std::vector<SeenDto>>> next()
    {
        auto [error] = co_await m_changed.async_receive(asio::as_tuple(asio::use_awaitable));
        if (error)
            co_return std::nullopt;
        std::scoped_lock guard(m_lock);
        co_return m_latest;
    }
    void close() { m_changed.close(); }

private:
    std::mutex m_lock;
    std::vector<SeenDto> m_latest;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> m_changed;
};

HubDiscovery::HubDiscovery(kb::bambu::discovery::Options options, kb::bambu::discovery::Publish callback,
    std::shared_ptr<PresenceChannel> channel)
    : discovery(std::move(options))
    , publish(std::move(callback))
    , presence(std::move(channel))
{
}

void HubDiscovery::start() { discovery.ensure_started(publish); }

namespace {

    // Restores first so that the manager has its printers before presence lists reach it. A failed
    // restore or presence update is logged and does not end the loop.
    framework::Task<void> startup(std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub)
    {
        auto restored = co_await manager->restore();
        if (!restored)
            framework::log::record(
                LogLevel::Warn, log_target, "Не удалось восстановить принтеры Bambu: {}", restored.error());
        auto running = co_await manager->states();
        // With no states yet, discovery stays off until a command calls start.
        if (!running.empty())
            hub->start();
        while (!manager->cancelled()) {
            auto list = co_await hub->presence->next();
            // Checked again after the wait, since the manager may have been cancelled while this
            // coroutine was suspended.
            if (!list || manager->cancelled())
                co_return;
            auto moved = co_await manager->presence(std::move(*list));
            if (!moved)
                framework::log::record(LogLevel::Warn, log_target,
                    "Не удалось обновить адрес принтера Bambu: {}", moved.error());
        }
    }

}

void setup(framework::AppHandle const& app)
{
    auto folder = printer_credentials::store_dir();
    if (!folder)
        framework::log::record(
            LogLevel::Warn, log_target, "Не удалось восстановить принтеры Bambu: {}", folder.error());
    // Without a folder the registry gets an empty path and setup goes on, so the manager is still
    // registered.
    auto registry = std::make_shared<Registry>(folder ? *folder : std::filesystem::path());
    auto on_state = [app](StateEvent const& event) { app.emit(kStateEvent, Json(to_json(event))); };
    setup(app, std::make_shared<Manager>(std::move(registry), std::move(on_state)), {});
}

void setup(
    framework::AppHandle const& app, std::shared_ptr<Manager> manager, kb::bambu::discovery::Options options)
{
    app.manage(manager);
    auto presence = std::make_shared<PresenceChannel>();
    auto publish = std::make_shared<std::function<void(std::vector<SeenDto>)>>(
        [app, presence](std::vector<SeenDto> list) {
            app.emit(kPresenceEvent, Json(kb::bambu::discovery::to_json(list)));
            presence->put(std::move(list));
        });
    auto hub = std::make_shared<HubDiscovery>(std::move(options), std::move(publish), presence);
    app.manage(hub);
    // The coroutine takes both shared pointers into its frame, which keeps the objects alive for
    // as long as it runs.
    asio::co_spawn(framework::runtime::io(), startup(std::move(manager), std::move(hub)), asio::detached);
}

void shutdown(framework::AppHandle const& app)
{
    if (auto hub = app.try_state<HubDiscovery>()) {
        hub->discovery.stop();
        // Closing the channel after stopping its source ends the wait in startup, which then
        // returns.
        hub->presence->close();
    }
    // Blocks the calling thread until the manager has shut down on the runtime's io context, so it
    // must not be the only thread running that context. The future also rethrows an exception from
    // the coroutine.
    if (auto manager = app.try_state<Manager>())
        asio::co_spawn(framework::runtime::io(), manager->shutdown(), asio::use_future).get();
}

std::expected<void, std::string> connect_send(std::string const& path)
{
    std::filesystem::path file(path);
    struct stat status { };
    auto name = file.filename().string();
    bool utf8 = text::lossy(name) == name;
    // stat follows symbolic links, so a link to a regular file passes while a directory does not.
    if (!file.is_absolute() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !utf8)
        return std::unexpected(std::string("not_a_file"));
    std::string lowered = name;
    // Only ASCII letters are folded, independent of the locale: Cube.GCODE.3MF passes the test
    // below, cube.3mf gives not_sliced.
    std::ranges::transform(lowered, lowered.begin(),
        [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!lowered.ends_with(".gcode.3mf"))
        return std::unexpected(std::string("not_sliced"));
    return std::unexpected(std::string("unsupported"));
}

// The commands take their arguments by value because the coroutine frame must own them across a
// co_await; a reference could dangle after the first suspension.
framework::Task<framework::Result<Json>> bambu_list(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub)
{
    hub->start();
    auto store = co_await manager->store();
    if (!store)
        co_return std::unexpected(store.error());
    auto list = CO_TRY(manager->registry().list(*store));
    auto json = Json::array();
    for (auto const& dto : list)
        json.push_back(Json(to_json(dto)));
    co_return json;
}

framework::Task<framework::Result<Json>> bambu_discover(
    std::shared_ptr<Manager>, std::shared_ptr<HubDiscovery> hub)
{
    hub->start();
    co_return Json(kb::bambu::discovery::to_json(hub->discovery.discover()));
}

framework::Task<framework::Result<Json>> bambu_connect_status(
    std::shared_ptr<Manager>, std::shared_ptr<HubDiscovery> hub)
{
    hub->start();
    co_return Json("unsupported");
}

framework::Task<framework::Result<Json>> bambu_connect_send(
    std::shared_ptr<Manager>, std::shared_ptr<HubDiscovery> hub, std::string path)
{
    hub->start();
    co_return answer(connect_send(path));
}

framework::Task<framework::Result<Json>> bambu_rename(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id, std::string name)
{
    hub->start();
    auto store = co_await manager->store();
    if (!store)
        co_return std::unexpected(store.error());
    co_return answer(manager->registry().rename(*store, id, name));
}

framework::Task<framework::Result<Json>> bambu_remove(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id)
{
    hub->start();
    co_return answer(co_await manager->remove(std::move(id)));
}

framework::Task<framework::Result<Json>> bambu_add_send(std::shared_ptr<Manager> manager,
    std::shared_ptr<HubDiscovery> hub, std::string serial, std::optional<std::string> name)
{
    hub->start();
    auto seen = hub->discovery.discover();
    co_return answer(co_await manager->add_send(std::move(seen), std::move(serial), std::move(name)));
}

framework::Task<framework::Result<Json>> bambu_add_control(std::shared_ptr<Manager> manager,
    std::shared_ptr<HubDiscovery> hub, std::string host, std::string serial, std::optional<std::string> name,
    std::string code)
{
    hub->start();
    co_return answer(
        co_await manager->add_control(std::move(host), std::move(serial), std::move(name), std::move(code)));
}

// Unlike the commands above, this one and those below leave discovery as it is.
framework::Task<framework::Result<Json>> bambu_update_code(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery>, std::string id, std::string code)
{
    co_return answer(co_await manager->update_code(std::move(id), std::move(code)));
}

framework::Task<framework::Result<Json>> bambu_probe(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery>, std::string host)
{
    co_return answer(co_await manager->probe(std::move(host)));
}

framework::Task<framework::Result<Json>> bambu_command(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery>, std::string id, std::string command)
{
    // Stays empty for an unknown word. The match is exact, so Pause is refused here and does not
    // reach the manager.
    std::optional<kb::driver::Command> chosen;
    if (command == "pause")
        chosen = kb::driver::Command::Pause;
    else if (command == "resume")
        chosen = kb::driver::Command::Resume;
    else if (command == "cancel")
        chosen = kb::driver::Command::Cancel;
    if (!chosen)
        co_return std::unexpected(std::string("invalid args `command` for command `bambu_command`: unknown "
                                              "variant, expected one of `pause`, `resume`, `cancel`"));
    co_return answer(co_await manager->command(std::move(id), *chosen));
}

framework::Task<framework::Result<Json>> bambu_states(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery>)
{
    // An empty set of states gives an empty array, not an error.
    auto events = co_await manager->states();
    auto json = Json::array();
    for (auto const& event : events)
        json.push_back(Json(to_json(event)));
    co_return json;
}

}
