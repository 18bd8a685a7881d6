/*
 * Answers the page's `restart` and returns false for any other command name.
 */
#include "framework/plugins/process/process.hpp"

namespace framework::process {

namespace {

    class ProcessPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "process"; }

        bool handle(Invoke& call) override
        {
            if (call.name() != "restart")
                return false;
            // The answer goes out before the restart is requested, while the call can still be
            // served.
            call.resolve(nullptr);
            call.app().restart();
            return true;
        }
    };

}

std::unique_ptr<Plugin> init() { return std::make_unique<ProcessPlugin>(); }

}
