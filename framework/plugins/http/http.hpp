// The HTTP plugin (`http`): the page's fetch for URLs the page may not reach
// itself, performed by the shared HTTP engine within the command's URL scope
// (URL patterns; every redirect hop is judged too).
//
// Page commands, in the order a fetch uses them:
// - `fetch` {clientConfig: {method, url, headers: [[name, value]...],
//   data: null | [bytes...], maxRedirections?}} → request id;
// - `fetch_send` {rid} → {status, statusText, url, headers, rid} once the
//   response head has arrived (the same id then names the body);
// - `fetch_read_body` {rid} → raw bytes: the next piece(s) of the body and a
//   last byte 1 when the body has ended, else 0;
// - `fetch_cancel` {rid} stops a request, `fetch_cancel_body` {rid} a body.
//
// Threads: commands arrive on the main thread; sending and reading run as
// tasks on the shared runtime. The registry has one lock.
#pragma once

#include "framework/core/app.hpp"
#include "framework/core/scope.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace framework::http {

struct Options {
    // A CA bundle to trust in place of the system's (tests point it at their own CA).
    std::string ca_file;
};

std::unique_ptr<Plugin> init(Options options = {});

}
