// The process entry of the application: assembles the framework's builder
// with the plugins in their fixed order, the command router and the setup
// routine, builds the generated context on a thread of its own, and runs the
// event loop. Main thread only.
#pragma once

#include "framework/core/app.hpp"

namespace kelvora {

// The builder with every plugin, the router and the setup routine installed.
framework::Builder assemble();

// The generated context, built on a thread with an 8 MiB stack. A failure
// there ends the process with status 101.
framework::Context build_context();

// Builds the application and runs its event loop; never returns.
[[noreturn]] void launch(framework::Builder builder, framework::Context context);

// `--automation` lets a WebDriver session drive window `main`.
[[noreturn]] void run(int argc, char** argv);

}
