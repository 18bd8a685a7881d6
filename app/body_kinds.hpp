// Argument kinds of the commands that move raw bytes: the call's body as it
// came (raw bytes, or JSON for the raw-body reader to judge) and its headers.
#pragma once

#include "app/router_kinds.hpp"

#include "src/printer_http/frame.hpp"

#include "framework/net/http.hpp"

namespace kelvora::router {

struct Body {
    using Value = printer_http::InvokeBody;
    framework::Result<Value> take(framework::Invoke& call) const
    {
        if (!call.is_bytes())
            return Value(call.take_json());
        auto bytes = call.take_bytes();
        return Value(std::string(bytes.begin(), bytes.end()));
    }
};

struct RequestHeaders {
    using Value = framework::net::Headers;
    framework::Result<Value> take(framework::Invoke& call) const { return call.headers().entries(); }
};

}
