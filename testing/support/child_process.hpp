// Test support: a child process whose standard output is read line by line,
// with time limits on every wait; `stop` ends it.
#pragma once

#include "testing/peers/child.hpp"

#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace framework::testing {

// Starts a program with its standard output on a pipe and hands back a plain handle to both. There
// is no destructor, and copies share the process and descriptor, so the owner has to call stop()
// once. A value of -1 in `pid` or `out` means nothing is held there.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    static Child start(std::vector<std::string> argv, std::string const& cwd = ".")
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            // The child leaves through _exit, so it neither runs the test's exit handlers nor
            // flushes its copied stdio buffers. Status 126 means the folder change failed, 127
            // that the program could not be executed.
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            std::vector<char*> args;
            for (auto& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        // With the parent's write end open, read() would never report end of file after the child
        // exits.
        close(fds[1]);
        child.out = fds[0];
        return child;
    }

    // The next line, or none when nothing comes within the time limit.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // Looks in the buffer before waiting, since one read may bring several lines: after
            // "a\nb\nc" the calls give "a", then "b", and "c" stays until its newline arrives.
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                auto text = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return text;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd pfd { out, POLLIN, 0 };
            if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[512];
            auto n = read(out, chunk, sizeof chunk);
            // At end of file or on an error, an unfinished last line stays in `buffer` and is not
            // returned.
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Polls every 10 ms and returns the exit status, or -1 if a signal ended the child or the
    // limit passed and it was killed. Clearing `pid` after reaping keeps stop() from signalling a
    // process that reuses the number; `out` stays open.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            usleep(10000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop()
    {
        if (pid > 0) {
            kelvora::testing::end_child(pid);
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
    }
};

// A private D-Bus session bus for the test's processes: started here and
// named in DBUS_SESSION_BUS_ADDRESS; stopping `daemon` ends it.
inline bool start_session_bus(Child& daemon)
{
    // --nofork keeps the daemon in the process that stop() ends, and the address goes to
    // descriptor 1, the pipe line() reads.
    daemon = Child::start({ "dbus-daemon", "--session", "--nofork", "--print-address=1" });
    auto address = daemon.line();
    if (!address)
        return false;
    // Changes the test's own environment, so children started afterwards inherit the address.
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    return true;
}

}
