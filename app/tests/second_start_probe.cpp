// The application's second-start path without a window: the single-instance
// and deep-link plugins with the application's handler. The first start
// prints "ready", then every opened deep link's URL list and, per list, the
// sign-in callbacks found in it; a later start hands over and exits 0.
#include "app/setup.hpp"
#include "framework/plugins/deep-link/deep_link.hpp"
#include "framework/plugins/single-instance/plugin.hpp"
#include "testing/support/harness.hpp"

#include <glib.h>

#include <cstdio>

int main()
{
    std::vector<std::unique_ptr<framework::Plugin>> plugins;
    plugins.push_back(framework::single_instance::init(kelvora::on_second_instance));
    plugins.push_back(framework::deep_link::init());
    auto context = framework::testing::context(
        { { "deep-link", { { "desktop", { { "schemes", { "kelvorahub" } } } } } } });
    context.config.identifier = "tech.kelvora.secondstart";
    auto app = framework::testing::build(std::move(plugins), std::move(context));
    app.handle().listen(framework::deep_link::kNewUrlEvent, [](framework::Json const& urls) {
        std::printf(
            "%s %s\n", urls.dump().c_str(), framework::Json(kelvora::sign_in_callbacks(urls)).dump().c_str());
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
