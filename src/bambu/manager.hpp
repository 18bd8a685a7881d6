// The manager of control-level Bambu printers: one running session per
// printer (a driver and a task that polls its state every 500 ms and runs
// its commands), state events at most every 500 ms per printer, probes,
// verification of a new code or address by a first usable report, per-printer
// edit locks and the stop of every session at exit.
// Threads: any task. Lock order: a printer's edit lock, then the running
// map, then that printer's published-state lock.
#pragma once

#include "src/bambu/registry.hpp"

#include "libs/kelvora-bambu/bambu_driver.hpp"
#include "libs/kelvora-bambu/discovery.hpp"
#include "libs/kelvora-bambu/probe.hpp"

#include "framework/core/clock.hpp"
#include "framework/core/task.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kelvora::bambu {

namespace kb = kelvora_bambu;

struct StateEvent {
    std::string id;
    kb::state::PrinterState state;
};

nlohmann::ordered_json to_json(StateEvent const& event);

struct ProbeDto {
    std::string serial;
    std::optional<std::string> model_name;
    std::optional<std::string> model_code;
    std::string host;
};

nlohmann::ordered_json to_json(ProbeDto const& dto);

std::expected<void, std::string> validate_code(std::string_view code);
std::expected<void, std::string> validate_host(std::string_view host);
// Ready (the state), not yet (none), or an error code.
std::expected<std::optional<kb::state::PrinterState>, std::string> ready(
    kb::state::PrinterState const& state);
std::string command_error(kb::driver::DriverError const& error);

// An asynchronous mutex served in arrival order.
class AsyncMutex {
public:
    AsyncMutex();
    framework::Task<void> lock();
    void unlock();

private:
    struct Token;
    std::shared_ptr<Token> m_token;
};

class Published;
class Running;

class Manager {
public:
    using Driver = std::shared_ptr<kb::driver::PrinterDriver>;
    using Spawner = std::function<Driver(kb::bambu::BambuTarget)>;
    using Prober = std::function<framework::Task<kb::bambu::probe::Result>(std::string host)>;
    using OnState = std::function<void(StateEvent const&)>;
    using StoreSource = secret_store::StoreSource;

    Manager(std::shared_ptr<Registry> registry, OnState on_state);
    // Tests replace how printers are reached, how the secret store is had and
    // the clock that verification, polls and state events go by.
    Manager(std::shared_ptr<Registry> registry, OnState on_state, Spawner spawner, Prober prober,
        StoreSource store, framework::Clock const& clock = framework::steady_clock());
    ~Manager();

    Registry& registry() { return *m_registry; }
    // The secret store, or "open_failed".
    framework::Task<std::expected<secret_store::SecretStore, std::string>> store() const;
    std::shared_ptr<AsyncMutex> edit(std::string const& id);
    framework::Task<std::expected<ProbeDto, std::string>> probe(std::string host);
    framework::Task<std::expected<std::pair<Driver, kb::state::PrinterState>, std::string>> verified(
        kb::bambu::BambuTarget target);
    framework::Task<void> install(std::string id, Driver driver, kb::state::PrinterState state);
    framework::Task<std::vector<StateEvent>> states();
    framework::Task<void> shutdown();
    bool cancelled() const { return m_cancel->load(); }

    Spawner const& spawner() const { return m_spawner; }

    framework::Task<std::expected<void, std::string>> restore();
    framework::Task<std::expected<void, std::string>> presence(
        std::vector<kb::bambu::discovery::SeenDto> list);
    framework::Task<std::expected<PrinterDto, std::string>> add_send(
        kb::bambu::discovery::DiscoverDto seen, std::string serial, std::optional<std::string> name);
    framework::Task<std::expected<PrinterDto, std::string>> add_control(
        std::string host, std::string serial, std::optional<std::string> name, std::string code);
    framework::Task<std::expected<PrinterDto, std::string>> update_code(std::string id, std::string code);
    framework::Task<std::expected<void, std::string>> remove(std::string id);
    framework::Task<std::expected<void, std::string>> command(std::string id, kb::driver::Command command);

    std::chrono::milliseconds verify_timeout { 10'000 };

private:
    // The secret store, with a printer's edit lock held until destroyed.
    struct Edit {
        Edit(secret_store::SecretStore store, std::shared_ptr<AsyncMutex> held);
        Edit(Edit&&) noexcept = default;
        ~Edit();
        secret_store::SecretStore store;
        std::shared_ptr<AsyncMutex> held;
    };
    framework::Task<std::expected<Edit, std::string>> begin_edit(std::string id);

    struct Controls {
        secret_store::SecretStore store;
        std::vector<Entry> rows;
    };
    // The secret store and the control rows in file order.
    framework::Task<std::expected<Controls, std::string>> controls();
    // A new driver for the target, installed with its first state.
    framework::Task<std::expected<void, std::string>> start_session(
        std::string id, kb::bambu::BambuTarget target);

    std::shared_ptr<Registry> m_registry;
    OnState m_on_state;
    Spawner m_spawner;
    Prober m_prober;
    StoreSource m_store;
    framework::Clock const& m_clock;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // Held across an install's stop of the printer it replaces, so a command
    // or the state list never finds the printer missing in between.
    AsyncMutex m_running_lock;
    std::map<std::string, std::shared_ptr<Running>> m_running;
    std::mutex m_edit_lock;
    std::unordered_map<std::string, std::weak_ptr<AsyncMutex>> m_edit_locks;
};

}
