// The fake identity provider (idp.ts) for C++ tests: started as a Node peer
// on loopback with a throwaway CA, controlled over its plain HTTP control
// port, stopped when the object goes.
#pragma once

#include "testing/peers/node_peer.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kelvora::testing {

class IdpFake {
public:
    IdpFake()
        : m_dir(make_scratch_dir())
        , m_process("idp/main.ts", { m_dir.string() })
        , origin(m_process.info["origin"])
        , ca_file(m_process.info["ca"])
        , m_control(std::make_unique<httplib::Client>(m_process.info["control"].get<std::string>()))
    {
        m_control->set_read_timeout(60);
    }

    ~IdpFake() { std::filesystem::remove_all(m_dir); }

    nlohmann::json post(std::string const& path, nlohmann::json const& body) const
    {
        auto answer = m_control->Post(path, body.dump(), "application/json");
        if (!answer || answer->status != 200)
            throw std::runtime_error("control " + path + " failed" + (answer ? ": " + answer->body : ""));
        return nlohmann::json::parse(answer->body);
    }

    nlohmann::json log() const
    {
        auto answer = m_control->Get("/log");
        if (!answer)
            throw std::runtime_error("control /log failed");
        return nlohmann::json::parse(answer->body);
    }

    // The log entries of one path (and, when given, one form field value).
    std::size_t count(
        std::string const& path, std::string const& field = {}, std::string const& value = {}) const
    {
        std::size_t n = 0;
        for (auto const& entry : log())
            if (entry["path"] == path && (field.empty() || entry["form"].value(field, "") == value))
                ++n;
        return n;
    }

private:
    static std::filesystem::path make_scratch_dir()
    {
        char pattern[] = "/tmp/idp-fake-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        return pattern;
    }

    std::filesystem::path m_dir;
    NodePeer m_process;

public:
    std::string origin;
    std::string ca_file;

private:
    std::unique_ptr<httplib::Client> m_control;
};

}
