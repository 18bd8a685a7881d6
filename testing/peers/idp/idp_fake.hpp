// The fake identity provider (idp.ts) for C++ tests: started as a Node
// child process on loopback with a throwaway CA, controlled over its plain
// HTTP control port, stopped when the object goes.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvora::testing {

class IdpFake {
public:
    // `source_dir` is the repository root; Node runs the TypeScript through the peers' own tsx.
    explicit IdpFake(std::filesystem::path const& source_dir)
    {
        char pattern[] = "/tmp/idp-fake-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            ::close(to_child[1]);
            ::close(from_child[0]);
            auto peers = source_dir / "testing/peers";
            auto script = peers / "idp/main.ts";
            if (::chdir(peers.c_str()) != 0)
                ::_exit(127);
            ::execlp("node", "node", "--import", "tsx", script.c_str(), m_dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_stdin = to_child[1];
        std::string line;
        char c;
        while (::read(from_child[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(from_child[0]);
        auto info = nlohmann::json::parse(line, nullptr, false);
        if (info.is_discarded())
            throw std::runtime_error("the identity-provider fake did not start: " + line);
        origin = info["origin"];
        ca_file = info["ca"];
        std::string control = info["control"];
        m_control = std::make_unique<httplib::Client>(control);
        m_control->set_read_timeout(60);
    }

    ~IdpFake()
    {
        ::close(m_stdin);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        std::filesystem::remove_all(m_dir);
    }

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
    std::size_t count(std::string const& path, std::string const& field = {}, std::string const& value = {}) const
    {
        std::size_t n = 0;
        for (auto const& entry : log())
            if (entry["path"] == path && (field.empty() || entry["form"].value(field, "") == value))
                ++n;
        return n;
    }

    std::string origin;
    std::string ca_file;

private:
    std::filesystem::path m_dir;
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    std::unique_ptr<httplib::Client> m_control;
};

}
