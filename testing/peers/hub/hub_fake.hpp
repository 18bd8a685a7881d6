// The hub fake (hub/main.ts) for C++ tests: one Node process with the hub
// API and storage on loopback under a throwaway CA, switched and read over
// its plain HTTP control port, ended when the object goes.
#pragma once

#include "testing/peers/node_peer.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::testing {

class HubFake {
public:
    HubFake()
        : peer("hub/main.ts", {})
        , control(peer.info["control"].get<std::string>())
    {
    }
    std::string hub() const { return peer.info["hub"]; }
    std::string ca() const { return peer.info["ca"]; }

    void post(std::string const& path, nlohmann::json const& body)
    {
        auto result = control.Post(path, body.dump(), "application/json");
        ASSERT_TRUE(result && result->status == 200) << path;
    }
    nlohmann::json get(std::string const& path)
    {
        auto result = control.Get(path);
        return result ? nlohmann::json::parse(result->body) : nlohmann::json();
    }
    // The log entries of one server whose path starts with `prefix`.
    std::vector<nlohmann::json> requests(std::string const& server, std::string const& prefix)
    {
        std::vector<nlohmann::json> found;
        for (auto const& entry : get("/log"))
            if (entry["server"] == server && entry["path"].get<std::string>().starts_with(prefix))
                found.push_back(entry);
        return found;
    }

    NodePeer peer;
    httplib::Client control;
};

}
