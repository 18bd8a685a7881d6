/*
 * Runs the live printer sessions and the edits that change them. An edit opens the secret store,
 * takes the lock for its printer id, checks the printer over the network, writes the registry and
 * then hands the proven driver to install(). From there a Running task on its own strand polls the
 * driver, starts queued commands and reports states through a Published object that a replacement
 * session inherits. An edit lock is taken before m_running_lock, not the other way round, or two
 * calls could wait on each other. Shutdown sets m_cancel first, so that no session is installed
 * after it.
 */
#include "src/bambu/manager.hpp"
#include "framework/core/result.hpp"

#include "libs/kelvora-bambu/catalog.hpp"
#include "libs/kelvora-bambu/commands.hpp"
#include "libs/kelvora-bambu/session.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>
#include <deque>

namespace kelvora::bambu {

namespace asio = boost::asio;
using kb::state::PrinterState;

namespace {

    // Awaits with this token return the error in a tuple instead of throwing, so a closed channel
    // or a cancelled wait is an ordinary result.
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    // Serves twice: as the pause between polls and as the least time between two published states.
    constexpr auto publish_gap = std::chrono::milliseconds(500);

    using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}

nlohmann::ordered_json to_json(StateEvent const& event)
{
    nlohmann::ordered_json json;
    json["id"] = event.id;
    json["state"] = kb::state::to_json(event.state);
    return json;
}

// Both model fields are present in the output even when unknown; they are then null.
nlohmann::ordered_json to_json(ProbeDto const& dto)
{
    nlohmann::ordered_json json;
    json["serial"] = dto.serial;
    json["modelName"] = dto.model_name ? nlohmann::ordered_json(*dto.model_name) : nullptr;
    json["modelCode"] = dto.model_code ? nlohmann::ordered_json(*dto.model_code) : nullptr;
    json["host"] = dto.host;
    return json;
}

// Exactly eight ASCII letters or digits. The ranges are spelled out so that the result does not
// depend on the locale, as isalnum would.
std::expected<void, std::string> validate_code(std::string_view code)
{
    bool ok = code.size() == 8 && std::ranges::all_of(code, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!ok)
        return std::unexpected(std::string("invalid_code"));
    return {};
}

// Accepts a host name or dotted IPv4 address with an optional port. The text is split at the first
// colon, so an IPv6 address such as "::1" fails: its port part would be ":1", which is not all
// digits.
std::expected<void, std::string> validate_host(std::string_view host)
{
    auto invalid = std::unexpected(std::string("invalid_host"));
    auto name = host;
    if (auto colon = host.find(':'); colon != std::string_view::npos) {
        auto port = host.substr(colon + 1);
        name = host.substr(0, colon);
        if (port.empty() || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            return invalid;
        // The limit is tested after each digit, so a long run of digits cannot overflow: value is
        // at most 65535 before a step and at most 655359 after it. For "65536" the last step gives
        // 6553 * 10 + 6 = 65536, which is refused. Leading zeros pass, so "0080" counts as 80.
        std::uint32_t value = 0;
        for (char c : port) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535)
                return invalid;
        }
        if (value == 0)
            return invalid;
    }
    if (name.empty())
        return invalid;
    // One final dot, the root of a fully qualified name, is allowed. "printer.." still fails,
    // because the dot that remains leaves an empty last label, and "." alone becomes empty and is
    // caught by the next check.
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.empty() || name.size() > 253)
        return invalid;
    // Walks the labels between the dots. In "a..b" the second search starts at index 2 and finds a
    // dot right there, so the label is empty and the host is refused.
    std::size_t start = 0;
    while (true) {
        auto end = name.find('.', start);
        auto label = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool ok = !label.empty() && label.size() <= 63 && !label.starts_with('-') && !label.ends_with('-')
            && std::ranges::all_of(label, [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                       || c == '-';
               });
        if (!ok)
            return invalid;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // A name of digits and dots alone would pass as labels, so it must also parse as an IPv4
    // address: "1.2.3" is refused here, while "1.2.3.local" contains letters and skips this test.
    if (std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        boost::system::error_code error;
        asio::ip::make_address_v4(std::string(name), error);
        if (error)
            return invalid;
    }
    return {};
}

// Sorts a state three ways for verified(): an error is final, an empty result means keep waiting,
// and a returned state is good enough to start a session with. Offline counts as waiting, since a
// new connection may still come up.
std::expected<std::optional<PrinterState>, std::string> ready(PrinterState const& state)
{
    using kb::state::Connection;
    switch (state.connection) {
    case Connection::Offline:
        return std::nullopt;
    case Connection::Unauthorized:
        return std::unexpected(std::string("auth_failed"));
    case Connection::DeveloperModeOff:
        return std::unexpected(std::string("developer_mode_off"));
    case Connection::HostUnavailable:
        return std::unexpected(std::string("unreachable"));
    case Connection::Online:
        break;
    }
    // Online alone is not enough, as the values may still be blank. One sign of real data
    // suffices: an idle printer with a nozzle at 21.5 passes, while unknown activity with zero
    // temperatures and no job, chamber value or error means wait. NaN counts as data.
    auto nonzero = [](float value) { return std::isnan(value) || value != 0.0f; };
    auto const& temps = state.temps;
    bool arrived = state.activity != kb::state::Activity::Unknown || nonzero(temps.nozzle.current)
        || nonzero(temps.nozzle.target) || nonzero(temps.bed.current) || nonzero(temps.bed.target)
        || state.job || temps.chamber || !state.errors.empty();
    if (!arrived)
        return std::nullopt;
    return state;
}

// Turns a driver error into the string the callers return; a rejection for "busy" becomes
// "rejected:busy". The last line assumes Rejected is what remains, so a new kind of error needs
// its own branch above it, or std::get throws.
std::string command_error(kb::driver::DriverError const& error)
{
    if (std::holds_alternative<kb::driver::Unreachable>(error))
        return "unreachable";
    if (std::holds_alternative<kb::driver::NotConfirmed>(error))
        return "not_confirmed";
    return "rejected:" + std::get<kb::driver::Rejected>(error).reason;
}

// The mutex is a channel with room for one message: whoever receives the message holds the lock,
// and sending it back releases it.
struct AsyncMutex::Token {
    Token()
        : channel(framework::runtime::io().get_executor(), 1)
    {
        // Puts the message in at the start, so the mutex begins unlocked. Without it the first
        // lock() would wait forever.
        channel.try_send(boost::system::error_code {});
    }
    Signal channel;
};

AsyncMutex::AsyncMutex()
    : m_token(std::make_shared<Token>())
{
}

// Suspends the coroutine and leaves the thread free, so the lock may be held across other awaits.
// It is not recursive: a holder that locks again waits for itself.
framework::Task<void> AsyncMutex::lock() { co_await m_token->channel.async_receive(use_tuple); }

// Does not wait, which lets destructors call it. Call it once for each lock(), since a surplus
// call could let a second holder in.
void AsyncMutex::unlock() { m_token->channel.try_send(boost::system::error_code {}); }

namespace {

    // Releases a locked AsyncMutex when the scope ends.
    struct Held {
        // Does not lock by itself: the mutex must already be held when this is built, and must
        // outlive it.
        AsyncMutex& mutex;
        ~Held() { mutex.unlock(); }
    };

}

// Keeps two states: the latest one observed and the last one published with its time. install()
// passes the object from a stopped session to its successor, so the spacing of events and the
// comparison carry on across the change.
class Published {
public:
    explicit Published(framework::Clock const& clock)
        : clock(clock)
    {
    }

    // The first state is published at once, later ones when they differ from the last published
    // state and 500 ms have passed. If A goes out at 0 ms and B is seen at 200 ms, B is held back;
    // seen again at 700 ms, it goes out, because the comparison is with A and not with the latest
    // state.
    void observe(std::string const& id, PrinterState const& state, Manager::OnState const& on_state)
    {
        // Held during the callback too, which keeps events in order. The callback must therefore
        // not call back into this object, as the mutex is not recursive.
        std::scoped_lock guard(m_lock);
        auto now = clock.now();
        if (!m_last || (state != m_last->second && now - m_last->first >= publish_gap)) {
            StateEvent event { id, state };
            on_state(event);
            m_last = std::pair(now, state);
        }
        m_latest = state;
    }
    std::optional<PrinterState> latest()
    {
        std::scoped_lock guard(m_lock);
        return m_latest;
    }

    // A reference, also read by the polling task, so the clock must outlive the sessions.
    framework::Clock const& clock;

private:
    std::mutex m_lock;
    std::optional<PrinterState> m_latest;
    std::optional<std::pair<framework::Clock::time_point, PrinterState>> m_last;
};

// One live printer: its task polls the state every 500 ms and runs each
// queued command as its own job.
class Running {
public:
    Running(std::shared_ptr<Published> published)
        : published(std::move(published))
        , m_strand(asio::make_strand(framework::runtime::io()))
        , m_wake(std::make_shared<asio::cancellation_signal>())
        , m_ended(framework::runtime::io().get_executor(), 1)
        , m_places(framework::runtime::io().get_executor(), 16)
    {
    }

    // The task receives its own shared_ptr to the object and keeps it alive until the loop ends.
    // Dropping the other references does not end a session; stop() does.
    static std::shared_ptr<Running> start(Manager::Driver driver, std::string id, PrinterState const& state,
        std::shared_ptr<Published> published, Manager::OnState on_state)
    {
        // Must come before the moves below, and it lets states() find a state as soon as the
        // session is in the map.
        published->observe(id, state, on_state);
        auto running = std::make_shared<Running>(std::move(published));
        asio::co_spawn(running->m_strand, run(running, std::move(driver), std::move(id), std::move(on_state)),
            asio::detached);
        return running;
    }

    // The channel the command's outcome arrives on, once one of the 16
    // places is free; none once stopped.
    framework::Task<std::shared_ptr<kb::bambu::commands::ReplyChannel>> send(kb::driver::Command command)
    {
        boost::system::error_code token;
        // Taken before the lock, since this may wait for a place. When stop() closes the channel,
        // the wait ends with an error.
        auto [error] = co_await m_places.async_send(token, use_tuple);
        if (error)
            co_return nullptr;
        auto reply
            = std::make_shared<kb::bambu::commands::ReplyChannel>(framework::runtime::io().get_executor(), 1);
        {
            // stop() may have run since the place was granted. Testing the flag under the lock
            // that also guards the queue means a command is either refused here or found by the
            // clean-up at the end of run().
            std::scoped_lock guard(m_lock);
            if (m_stopped)
                co_return nullptr;
            m_queue.emplace_back(command, reply);
        }
        wake();
        co_return reply;
    }

    // Sets the flag before waking the task, so the task sees it on its next pass, and closes
    // m_places to release waiting senders. m_ended carries a single message, so a second call
    // would wait forever; callers take the session out of m_running under m_running_lock before
    // they stop it.
    framework::Task<void> stop()
    {
        {
            std::scoped_lock guard(m_lock);
            m_stopped = true;
        }
        m_places.close();
        wake();
        co_await m_ended.async_receive(use_tuple);
    }

    std::shared_ptr<Published> published;

private:
    // A wake while the task is busy is kept for its next wait.
    void wake()
    {
        {
            std::scoped_lock guard(m_lock);
            m_woken = true;
        }
        // The signal, not this object, goes with the handler: it may run
        // after the task has ended and the object is gone.
        asio::post(m_strand, [wake = m_wake] { wake->emit(asio::cancellation_type::terminal); });
    }

    // Runs outside the strand with its own driver handle, so a slow command does not delay
    // polling. The reply channel has room for one outcome, so the job need not wait for its
    // reader; if the session has closed the channel meanwhile, the outcome is dropped.
    static framework::Task<void> job(Manager::Driver driver, kb::driver::Command command,
        std::shared_ptr<kb::bambu::commands::ReplyChannel> reply)
    {
        auto outcome = co_await driver->execute(command);
        reply->try_send(boost::system::error_code {}, std::move(outcome));
    }

    // Each pass checks for a stop, starts the queued commands, polls if the time has come and then
    // sleeps until the next poll or a wake.
    static framework::Task<void> run(
        std::shared_ptr<Running> self, Manager::Driver driver, std::string id, Manager::OnState on_state)
    {
        auto const& clock = self->published->clock;
        // start() has already reported the first state, so the first poll can wait a full gap.
        auto next_poll = clock.now() + publish_gap;
        std::vector<std::shared_ptr<kb::bambu::commands::ReplyChannel>> replies;
        while (true) {
            std::deque<std::pair<kb::driver::Command, std::shared_ptr<kb::bambu::commands::ReplyChannel>>>
                queued;
            {
                std::scoped_lock guard(self->m_lock);
                if (self->m_stopped)
                    break;
                // Empties the shared queue in one step, so the jobs are started without holding
                // the lock.
                queued.swap(self->m_queue);
            }
            for (auto& [command, reply] : queued) {
                // Gives the place back when the command leaves the queue, not when it finishes.
                // The 16 places thus limit waiting commands, not running ones.
                self->m_places.try_receive([](boost::system::error_code) {});
                replies.push_back(reply);
                asio::co_spawn(framework::runtime::io(), job(driver, command, reply), asio::detached);
            }
            if (clock.now() >= next_poll) {
                auto state = co_await driver->state();
                if (state)
                    self->published->observe(id, *state, on_state);
                // Counted from the end of the poll, so slow replies do not pile up: a poll due at
                // 1000 ms that is answered at 1300 ms puts the next one at 1800 ms.
                next_poll = clock.now() + publish_gap;
            }
            {
                // A signal emitted while no wait is in place has no effect, so the flag must be
                // tested just before sleeping. A wake that comes after this test is posted to the
                // strand and cancels the sleep instead.
                std::scoped_lock guard(self->m_lock);
                if (std::exchange(self->m_woken, false))
                    continue;
            }
            // A tuple: a wake before the wait has begun ends it with an exception.
            auto wakeable = asio::bind_cancellation_slot(self->m_wake->slot(), use_tuple);
            co_await asio::co_spawn(self->m_strand, clock.sleep_until(next_poll), std::move(wakeable));
        }
        // Waiting commands learn that the printer went away.
        for (auto const& reply : replies)
            reply->close();
        {
            // These commands were accepted before the stop but not started; closing their channels
            // ends the wait in Manager::command().
            std::scoped_lock guard(self->m_lock);
            for (auto& [command, reply] : self->m_queue)
                reply->close();
            self->m_queue.clear();
        }
        // The task lets go of the driver before it reports its end, so stop() does not return
        // while the task still holds it. A job still running keeps its own handle.
        driver.reset();
        self->m_ended.try_send(boost::system::error_code {});
    }

    // Runs the task and the emission of m_wake one at a time, because a cancellation signal must
    // not be used from two threads at once.
    asio::strand<asio::io_context::executor_type> m_strand;
    // Cancels the task's wait for its next poll, on the strand.
    std::shared_ptr<asio::cancellation_signal> m_wake;
    // Has room for one message, so the task can report its end before stop() begins to wait.
    Signal m_ended;
    // One token per queued command: a sender waits while 16 are queued.
    Signal m_places;
    // Guards the two flags and the queue. It is not held across a co_await, as the coroutine might
    // resume on another thread and a std::mutex must be unlocked by the thread that locked it.
    std::mutex m_lock;
    bool m_stopped { false };
    bool m_woken { false };
    std::deque<std::pair<kb::driver::Command, std::shared_ptr<kb::bambu::commands::ReplyChannel>>> m_queue;
};

// Supplies the real driver, probe and secret store; the other constructor takes substitutes for
// them.
Manager::Manager(std::shared_ptr<Registry> registry, OnState on_state)
    : Manager(
        std::move(registry), std::move(on_state),
        [](kb::bambu::BambuTarget target) -> Driver {
            return kb::bambu::BambuDriver::spawn(std::move(target));
        },
        [](std::string host) { return kb::bambu::probe::probe(std::move(host)); },
        secret_store::process_store())
{
}

Manager::Manager(std::shared_ptr<Registry> registry, OnState on_state, Spawner spawner, Prober prober,
    StoreSource store, framework::Clock const& clock)
    : m_registry(std::move(registry))
    , m_on_state(std::move(on_state))
    , m_spawner(std::move(spawner))
    , m_prober(std::move(prober))
    , m_store(std::move(store))
    , m_clock(clock)
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
{
}

// Does not stop the sessions, whose tasks keep themselves alive. Await shutdown() first.
Manager::~Manager() = default;

// Whatever the reason for a failure, callers get "open_failed".
framework::Task<std::expected<secret_store::SecretStore, std::string>> Manager::store() const
{
    auto store = co_await m_store();
    if (!store)
        co_return std::unexpected(std::string("open_failed"));
    co_return std::move(*store);
}

// Returns the one mutex shared by everybody who is editing this id. The map holds weak pointers,
// so a mutex lasts as long as someone holds or waits for it, and expired entries are swept when a
// new one is made. Lookup and insertion share one lock, or two callers could each create a mutex
// for the same id.
std::shared_ptr<AsyncMutex> Manager::edit(std::string const& id)
{
    std::scoped_lock guard(m_edit_lock);
    if (auto found = m_edit_locks.find(id); found != m_edit_locks.end()) {
        if (auto alive = found->second.lock())
            return alive;
    }
    std::erase_if(m_edit_locks, [](auto const& item) { return item.second.expired(); });
    auto created = std::make_shared<AsyncMutex>();
    m_edit_locks[id] = created;
    return created;
}

framework::Task<std::expected<ProbeDto, std::string>> Manager::probe(std::string host)
{
    if (!validate_host(host))
        co_return std::unexpected(std::string("invalid_host"));
    auto probed = co_await m_prober(host);
    if (!probed) {
        using Kind = kb::bambu::probe::ProbeError::Kind;
        auto kind = probed.error().kind;
        co_return std::unexpected(std::string(kind == Kind::Unreachable ? "unreachable"
                : kind == Kind::NotBambu                                ? "not_bambu"
                                                                        : "timeout"));
    }
    ProbeDto dto {
        .serial = probed->serial, .model_name = std::nullopt, .model_code = probed->model_code, .host = host
    };
    if (probed->model_code)
        dto.model_name = kb::bambu::catalog::model_name(*probed->model_code);
    co_return dto;
}

// Starts a driver and reads its state about every 50 ms until ready() accepts it, reports a final
// error or the time runs out. The driver is returned with the state, so the connection that passed
// the check becomes the live session.
framework::Task<std::expected<std::pair<Manager::Driver, PrinterState>, std::string>> Manager::verified(
    kb::bambu::BambuTarget target)
{
    auto driver = m_spawner(std::move(target));
    auto deadline = m_clock.now() + verify_timeout;
    while (true) {
        // Tested on each round so that a shutdown need not wait for the full timeout.
        if (m_cancel->load())
            co_return std::unexpected(std::string("unreachable"));
        auto state = co_await driver->state();
        if (!state)
            co_return std::unexpected(command_error(state.error()));
        auto judged = ready(*state);
        if (!judged)
            co_return std::unexpected(judged.error());
        if (*judged)
            co_return std::pair(std::move(driver), std::move(**judged));
        // Comes after the state was read and judged, so at least one state is examined and a
        // printer that is ready right at the deadline still succeeds.
        if (m_clock.now() >= deadline)
            co_return std::unexpected(std::string("timeout"));
        co_await m_clock.sleep_until(m_clock.now() + std::chrono::milliseconds(50));
    }
}

// Replaces or adds the session for an id. m_running_lock stays held throughout, so commands and
// states() wait and do not find the id missing halfway through.
framework::Task<void> Manager::install(std::string id, Driver driver, PrinterState state)
{
    co_await m_running_lock.lock();
    Held held { m_running_lock };
    // Has to be tested under the lock. shutdown() sets the flag before it takes the same lock, so
    // a session either enters the map in time to be stopped there or is dropped here.
    if (m_cancel->load())
        co_return;
    std::shared_ptr<Published> published;
    if (auto found = m_running.find(id); found != m_running.end()) {
        auto previous = std::move(found->second);
        m_running.erase(found);
        // The old task must have ended before the new one starts, or both would publish through
        // the same object.
        published = previous->published;
        co_await previous->stop();
    } else {
        published = std::make_shared<Published>(m_clock);
    }
    m_running[id] = Running::start(std::move(driver), id, state, std::move(published), m_on_state);
}

// Reports the latest observed states, which may be newer than the last events because observe()
// holds back quick changes.
framework::Task<std::vector<StateEvent>> Manager::states()
{
    co_await m_running_lock.lock();
    Held held { m_running_lock };
    std::vector<StateEvent> events;
    for (auto const& [id, running] : m_running) {
        if (auto state = running->published->latest())
            events.push_back({ id, std::move(*state) });
    }
    co_return events;
}

framework::Task<void> Manager::shutdown()
{
    // Set before waiting for the lock: this ends running checks in verified() and turns away
    // installs that are queued for the lock.
    m_cancel->store(true);
    co_await m_running_lock.lock();
    Held held { m_running_lock };
    std::map<std::string, std::shared_ptr<Running>> running;
    running.swap(m_running);
    for (auto& item : running)
        co_await item.second->stop();
}

// Unlike verified(), takes the first state as it comes, so a printer that reports itself offline
// still gets a session. Only an error from the driver prevents that.
framework::Task<std::expected<void, std::string>> Manager::start_session(
    std::string id, kb::bambu::BambuTarget target)
{
    auto driver = m_spawner(std::move(target));
    auto state = co_await driver->state();
    if (!state)
        co_return std::unexpected(command_error(state.error()));
    co_await install(std::move(id), std::move(driver), std::move(*state));
    co_return std::expected<void, std::string> {};
}

Manager::Edit::Edit(secret_store::SecretStore opened, std::shared_ptr<AsyncMutex> lock)
    : store(std::move(opened))
    , held(std::move(lock))
{
}

// An Edit whose lock was moved away has nothing left to release, so the lock is given back once.
Manager::Edit::~Edit()
{
    if (held)
        held->unlock();
}

// Opens the store before taking the lock, so a slow store does not block other edits of this
// printer. The caller must keep the returned Edit until its change is complete.
framework::Task<std::expected<Manager::Edit, std::string>> Manager::begin_edit(std::string id)
{
    auto store = co_await this->store();
    if (!store)
        co_return std::unexpected(store.error());
    auto lock = edit(id);
    co_await lock->lock();
    co_return Edit(std::move(*store), std::move(lock));
}

framework::Task<std::expected<Manager::Controls, std::string>> Manager::controls()
{
    auto store = co_await this->store();
    if (!store)
        co_return std::unexpected(store.error());
    auto rows = CO_TRY(m_registry->controls(*store));
    co_return Controls { std::move(*store), std::move(rows) };
}

framework::Task<std::expected<void, std::string>> Manager::restore()
{
    auto controls = co_await this->controls();
    if (!controls)
        co_return std::unexpected(controls.error());
    for (auto const& row : controls->rows) {
        auto target = row.target();
        if (!target)
            continue;
        auto started = co_await start_session(row.id, std::move(*target));
        if (!started)
            co_return started;
    }
    co_return std::expected<void, std::string> {};
}

framework::Task<std::expected<void, std::string>> Manager::presence(
    std::vector<kb::bambu::discovery::SeenDto> list)
{
    auto controls = co_await this->controls();
    if (!controls)
        co_return std::unexpected(controls.error());
    auto const& store = controls->store;
    for (auto const& row : controls->rows) {
        // Entries that are not online are ignored, so a stale address does not move a session.
        auto seen = std::ranges::find_if(
            list, [&](auto const& item) { return item.online && item.serial == row.serial; });
        if (seen == list.end())
            continue;
        // A cheap first test without the lock; a printer whose address has not changed is passed
        // over here.
        if (row.host && kb::bambu::session::endpoint(*row.host).first == seen->host)
            continue;
        auto lock = edit(row.id);
        co_await lock->lock();
        Held guard { *lock };
        // Read again under the lock, because the row may have been edited or removed during the
        // wait. An empty target or an address that already matches means there is nothing left to
        // do.
        auto target = m_registry->control_target(store, row.id);
        if (!target)
            co_return std::unexpected(target.error());
        if (!*target || kb::bambu::session::endpoint((*target)->host).first == seen->host)
            continue;
        CO_TRY(m_registry->set_host(store, row.id, seen->host));
        (*target)->host = seen->host;
        auto started = co_await start_session(row.id, std::move(**target));
        if (!started)
            co_return started;
    }
    co_return std::expected<void, std::string> {};
}

framework::Task<std::expected<PrinterDto, std::string>> Manager::add_send(
    kb::bambu::discovery::DiscoverDto seen, std::string serial, std::optional<std::string> name)
{
    // The iterator stays valid across the awaits below because seen is a by-value parameter and
    // lives in the coroutine.
    auto device = std::ranges::find_if(seen.devices, [&](auto const& item) { return item.serial == serial; });
    if (device == seen.devices.end())
        co_return std::unexpected(std::string("not_seen"));
    // Built from the serial because there may be no row yet. It must equal the id of the stored
    // row, or this lock would not exclude update_code() and remove().
    auto editing = co_await begin_edit("bambu:" + serial);
    if (!editing)
        co_return std::unexpected(editing.error());
    auto const& store = editing->store;
    co_return m_registry->insert(store, serial, device->model_code, name, std::nullopt);
}

// Goes from cheap to costly: format checks, the edit lock, the probe, a verified session, and then
// the registry. A wrong code or address therefore leaves nothing stored.
framework::Task<std::expected<PrinterDto, std::string>> Manager::add_control(
    std::string host, std::string serial, std::optional<std::string> name, std::string code)
{
    CO_TRY(validate_code(code));
    CO_TRY(validate_host(host));
    if (name) {
        CO_TRY(valid_name(*name));
    }
    auto editing = co_await begin_edit("bambu:" + serial);
    if (!editing)
        co_return std::unexpected(editing.error());
    auto const& store = editing->store;
    auto existing = CO_TRY(m_registry->existing_send(store, serial));
    auto probed = co_await probe(host);
    if (!probed)
        co_return std::unexpected(probed.error());
    // Another printer may answer at this address. The test comes before the driver is spawned, so
    // the access code is not handed to a connection with the wrong device.
    if (probed->serial != serial)
        co_return std::unexpected(std::string("serial_mismatch"));
    // A model code already stored for this serial wins over the probed one; with neither, it is
    // empty and model_name_or_default() picks the model.
    auto model_code = existing ? (existing)->model_code : probed->model_code.value_or("");
    kb::bambu::BambuTarget target {
        .host = host, .serial = serial, .model = model_name_or_default(model_code), .access_code = code
    };
    auto session = co_await verified(std::move(target));
    if (!session)
        co_return std::unexpected(session.error());
    auto control = std::pair(host, code);
    auto stored = CO_TRY(m_registry->insert(store, serial, model_code, name, control));
    co_await install(stored.id, std::move(session->first), std::move(session->second));
    co_return std::move(stored);
}

// The new code is stored after a session has worked with it. If a step before that fails, the old
// code stays in the registry and the running session carries on until install() replaces it.
framework::Task<std::expected<PrinterDto, std::string>> Manager::update_code(std::string id, std::string code)
{
    CO_TRY(validate_code(code));
    auto editing = co_await begin_edit(id);
    if (!editing)
        co_return std::unexpected(editing.error());
    auto const& store = editing->store;
    auto target = m_registry->control_target(store, id);
    if (!target)
        co_return std::unexpected(target.error());
    if (!*target)
        co_return std::unexpected(std::string("not_found"));
    auto probed = co_await probe((*target)->host);
    if (!probed)
        co_return std::unexpected(probed.error());
    if (probed->serial != (*target)->serial)
        co_return std::unexpected(std::string("serial_mismatch"));
    (*target)->access_code = code;
    auto session = co_await verified(std::move(**target));
    if (!session)
        co_return std::unexpected(session.error());
    auto stored = CO_TRY(m_registry->set_code(store, id, code));
    co_await install(id, std::move(session->first), std::move(session->second));
    co_return std::move(stored);
}

// Removes the row first, so a registry error leaves the session running. Having no session is not
// an error. The edit lock is held until the session has stopped, so adding the same printer again
// waits for that.
framework::Task<std::expected<void, std::string>> Manager::remove(std::string id)
{
    auto editing = co_await begin_edit(id);
    if (!editing)
        co_return std::unexpected(editing.error());
    auto const& store = editing->store;
    CO_TRY(m_registry->remove(store, id));
    co_await m_running_lock.lock();
    Held held { m_running_lock };
    if (auto found = m_running.find(id); found != m_running.end()) {
        auto running = std::move(found->second);
        m_running.erase(found);
        co_await running->stop();
    }
    co_return std::expected<void, std::string> {};
}

framework::Task<std::expected<void, std::string>> Manager::command(
    std::string id, kb::driver::Command command)
{
    std::shared_ptr<Running> running;
    {
        // Held for the lookup alone. Keeping it until the reply came would make states(),
        // install() and shutdown() wait for a slow command.
        co_await m_running_lock.lock();
        Held held { m_running_lock };
        if (auto found = m_running.find(id); found != m_running.end())
            running = found->second;
    }
    if (!running)
        co_return std::unexpected(std::string("not_found"));
    auto reply = co_await running->send(command);
    // Needed until send() has returned, because send() uses the object; waiting for the reply
    // takes just the channel.
    running.reset();
    if (!reply)
        co_return std::unexpected(std::string("unreachable"));
    // A closed channel means the session stopped before an outcome arrived. Otherwise the driver's
    // own result decides.
    auto [error, outcome] = co_await reply->async_receive(use_tuple);
    if (error)
        co_return std::unexpected(std::string("unreachable"));
    if (!outcome)
        co_return std::unexpected(command_error(outcome.error()));
    co_return std::expected<void, std::string> {};
}

}
