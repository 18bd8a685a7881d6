// The HTTP client factory: a client of the shared engine with 15 s to
// connect and the caller's time-out for the whole exchange, request body
// and answer included. Callable from any thread.
#pragma once

#include "framework/core/result.hpp"

#include "framework/net/http.hpp"

#include <chrono>
#include <memory>

namespace kelvora {

struct HttpClient {
    std::shared_ptr<framework::net::Engine> engine;
    framework::net::Options options;

    framework::net::Transfer start(framework::net::Request request) const
    {
        return engine->start(std::move(request), options);
    }
};

// Fails with "HTTP client error: <why>".
framework::Result<HttpClient> http_client(std::chrono::milliseconds timeout);

}
