// A start of a program that holds the single-instance claim: the first start
// prints "ready" and then one line per later start ("<cwd>|<arg>|<arg>..."),
// a later start hands its arguments over and exits 0.
#include "framework/plugins/single-instance/session_name.hpp"

#include <glib.h>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    using framework::single_instance::SessionName;
    std::vector<std::string> arguments(argv, argv + argc);
    auto claim = SessionName::claim("tech.kelvora.probe", arguments, std::filesystem::current_path().string(),
        [](std::vector<std::string> args, std::string cwd) {
            std::string line = cwd;
            for (auto const& arg : args)
                line += "|" + arg;
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    if (!claim) {
        std::fprintf(stderr, "%s\n", claim.error().c_str());
        return 1;
    }
    if (claim->first == SessionName::Role::HandedOver)
        return 0;
    std::printf("ready\n");
    std::fflush(stdout);
    auto* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
