// What the application does inside the event loop besides its commands: the
// setup routine that creates the shared state, the run-event handler, the
// handling of a second start and of opened deep links.
// Threads: main thread, except where said otherwise.
#pragma once

#include "framework/core/app.hpp"

#include <string>
#include <vector>

namespace kelvora {

// Runs once when the loop is ready, after window `main` exists.
framework::Result<void> setup(framework::AppHandle& app);

// Reacts to the loop's final exit; lets every other event pass.
void on_run_event(framework::AppHandle& app, framework::RunEvent const& event);

// A second start: its deep links are delivered, then window `main` comes to the front.
void on_second_instance(framework::AppHandle& app, std::vector<std::string> arguments, std::string cwd);

// Un-minimises, shows and focuses window `main`, if it exists.
void focus_main_window(framework::AppHandle const& app);

// The URLs of an opened deep link whose host is `callback`, whatever their scheme.
std::vector<std::string> sign_in_callbacks(framework::Json const& urls);

// One "deep-link://new-url" event: each `callback` URL completes a social sign-in.
void on_deep_link(framework::AppHandle const& app, framework::Json const& urls);

}
