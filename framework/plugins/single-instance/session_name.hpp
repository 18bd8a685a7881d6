// The single-instance claim on the D-Bus session bus: the first start owns
// `<identifier>.SingleInstance` and serves `Activate(as arguments, s cwd)`;
// a later start finds the name taken and hands its command line over.
// Claim on the main thread; the handler runs on the thread whose main
// context was the thread default at claim time (the main loop).
#pragma once

#include <expected>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework::single_instance {

using Handler = std::function<void(std::vector<std::string> arguments, std::string cwd)>;

class SessionName {
public:
    enum class Role { Primary, HandedOver };

    // Primary: keeps the name and calls `handler` for every later start.
    // HandedOver: another process holds the name and has been given
    // `arguments` and `cwd`; the caller should end this process.
    // A machine without a session bus gives Primary with no name held.
    static std::expected<std::pair<Role, std::unique_ptr<SessionName>>, std::string> claim(
        std::string const& identifier, std::vector<std::string> const& arguments, std::string const& cwd,
        Handler handler);

    ~SessionName();
    SessionName(SessionName const&) = delete;
    SessionName& operator=(SessionName const&) = delete;

    struct State;

private:
    explicit SessionName(std::unique_ptr<State>);
    std::unique_ptr<State> m_state;
};

}
