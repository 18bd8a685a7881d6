// The Bambu subsystem inside the application: its shared states (Manager
// and HubDiscovery), the events bambu-state and bambu-presence, the restore
// of control printers at start-up, the presence watcher that follows a
// printer to the address it announces, the stop at exit, and the twelve
// bambu_* command handlers.
#pragma once

#include "src/bambu/manager.hpp"

#include "libs/kelvora-bambu/discovery.hpp"

#include "framework/core/app_handle.hpp"
#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

namespace kelvora::bambu {

inline constexpr char kStateEvent[] = "bambu-state";
inline constexpr char kPresenceEvent[] = "bambu-presence";

// The newest presence list and the watcher's wake-up.
class PresenceChannel;

struct HubDiscovery {
    HubDiscovery(kb::bambu::discovery::Options options, kb::bambu::discovery::Publish publish,
        std::shared_ptr<PresenceChannel> presence);
    // The start hook: listening begins unless it already runs (or failed
    // less than 10 s ago).
    void start();

    kb::bambu::discovery::Discovery discovery;
    kb::bambu::discovery::Publish publish;
    std::shared_ptr<PresenceChannel> presence;
};

// Registers Manager and HubDiscovery, then restores the control printers and
// starts the presence watcher in the background (the secret store may wait
// for the keyring, which must not hold up the window).
void setup(framework::AppHandle const& app);
void setup(
    framework::AppHandle const& app, std::shared_ptr<Manager> manager, kb::bambu::discovery::Options options);
// Stops discovery and every session; returns when they have stopped.
void shutdown(framework::AppHandle const& app);

// Checks a file for the Bambu Connect hand-off: "not_a_file", "not_sliced",
// and on this platform "unsupported" for an acceptable file.
std::expected<void, std::string> connect_send(std::string const& path);

framework::Task<framework::Result<framework::Json>> bambu_list(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub);
framework::Task<framework::Result<framework::Json>> bambu_discover(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub);
framework::Task<framework::Result<framework::Json>> bambu_connect_status(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub);
framework::Task<framework::Result<framework::Json>> bambu_connect_send(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string path);
framework::Task<framework::Result<framework::Json>> bambu_rename(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id, std::string name);
framework::Task<framework::Result<framework::Json>> bambu_remove(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id);
framework::Task<framework::Result<framework::Json>> bambu_add_send(std::shared_ptr<Manager> manager,
    std::shared_ptr<HubDiscovery> hub, std::string serial, std::optional<std::string> name);
framework::Task<framework::Result<framework::Json>> bambu_add_control(std::shared_ptr<Manager> manager,
    std::shared_ptr<HubDiscovery> hub, std::string host, std::string serial, std::optional<std::string> name,
    std::string code);
framework::Task<framework::Result<framework::Json>> bambu_update_code(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id, std::string code);
framework::Task<framework::Result<framework::Json>> bambu_probe(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string host);
framework::Task<framework::Result<framework::Json>> bambu_command(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub, std::string id, std::string command);
framework::Task<framework::Result<framework::Json>> bambu_states(
    std::shared_ptr<Manager> manager, std::shared_ptr<HubDiscovery> hub);

}
