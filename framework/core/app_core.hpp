// The application's shared core behind every AppHandle: context, managed
// state, backend event listeners, plugins, and the IPC dispatch. The web
// view layer (WebViewHost) is attached when the application is built.
#pragma once

#include "framework/core/app.hpp"
#include "framework/core/context.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace framework {

class WebViewHost;

// The page scheme's origin: calls carrying it come from the application's own pages.
inline constexpr std::string_view page_scheme = "kelvora";
inline constexpr std::string_view local_origin = "kelvora://localhost";

// One IPC request as the scheme handler received it.
struct IpcRequest {
    std::string command;
    std::string content_type;
    std::string origin;
    Headers headers;
    Bytes body;
    Invoke::Caller caller;
};

// The HTTP form of a reply.
struct HttpReply {
    int status { 200 };
    std::string content_type;
    Bytes body;
};
HttpReply to_http(Reply reply);

class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    explicit AppCore(Context context);
    ~AppCore();

    AppHandle handle() { return AppHandle(shared_from_this()); }

    // Checks the call against the command authority, then dispatches it.
    // Main thread; `sink` gets the one reply on the answering thread.
    void handle_ipc(IpcRequest request, ReplySink sink);
    // Hands a permitted call to its plugin or to the application's handler.
    void dispatch(Invoke call);

    void deliver_event(
        std::optional<std::string_view> window_label, std::string_view event, Json const& payload);

    Context context;
    PathResolver path;
    std::thread::id main_thread { std::this_thread::get_id() };

    std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

    struct Listener {
        std::string event;
        std::shared_ptr<std::function<void(Json const&)>> handler;
    };
    std::mutex listener_mutex;
    std::map<EventId, Listener> listeners;
    EventId next_listener { 1 };

    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invoke_handler;
    SetupHandler setup_handler;
    bool automation { false };
    bool webgl { true };

    std::unique_ptr<WebViewHost> host;
    int exit_code { 0 };
    bool restart_requested { false };
};

// The framework's own modules, registered before any plugin.
std::vector<std::unique_ptr<Plugin>> core_modules();

}
