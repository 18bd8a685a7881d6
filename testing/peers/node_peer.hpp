// Node peers for C++ tests: the TypeScript fakes of this folder run under
// `node --import tsx` from this folder. `run_script` runs one to its end;
// `NodePeer` starts a long-running one, reads the JSON line it prints once it
// listens, and ends it (by its own process id) when destroyed.
#pragma once

#include "testing/peers/child.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;
extern char const kPeersDir[];

namespace kelvora::testing {

inline std::string peers_dir() { return kPeersDir; }

namespace detail {

    inline pid_t spawn_node(std::vector<std::string> const& args, int stdout_fd)
    {
        std::vector<std::string> argv { "node", "--import", "tsx" };
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, peers_dir().c_str());
        if (stdout_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
        pid_t pid = 0;
        int failed = posix_spawnp(&pid, "node", &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            throw std::runtime_error("cannot start node");
        return pid;
    }

    inline int wait_exit(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

}

// Runs `script` (relative to this folder) with `args`; answers its exit status.
inline int run_script(std::string const& script, std::vector<std::string> args)
{
    args.insert(args.begin(), script);
    return detail::wait_exit(detail::spawn_node(args, -1));
}

class NodePeer {
public:
    NodePeer(std::string const& script, std::vector<std::string> args,
        std::chrono::seconds limit = std::chrono::seconds(30))
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        args.insert(args.begin(), script);
        m_pid = detail::spawn_node(args, fds[1]);
        close(fds[1]);
        m_stdout = fds[0];
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd pfd { m_stdout, POLLIN, 0 };
            if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0 || read(m_stdout, &c, 1) != 1) {
                stop();
                throw std::runtime_error(script + " did not start");
            }
            if (c == '\n')
                break;
            line += c;
        }
        info = nlohmann::json::parse(line);
    }
    NodePeer(NodePeer const&) = delete;
    NodePeer& operator=(NodePeer const&) = delete;
    ~NodePeer() { stop(); }

    // The line the peer printed once it was ready.
    nlohmann::json info;

private:
    void stop()
    {
        if (m_pid > 0) {
            end_child(m_pid);
            m_pid = -1;
        }
        if (m_stdout >= 0)
            close(m_stdout);
        m_stdout = -1;
    }

    pid_t m_pid { -1 };
    int m_stdout { -1 };
};

}
