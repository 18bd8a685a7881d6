#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PROBE_BINARY
#error PROBE_BINARY must name the probe program
#endif

namespace {

// A child process whose standard output the test reads line by line.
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
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            std::vector<char*> args;
            for (auto& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        child.out = fds[0];
        return child;
    }

    // The next line, or none when nothing comes within the time limit.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                auto text = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return text;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd pfd { out, POLLIN, 0 };
            if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[512];
            auto n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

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
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
    }
};

// A private session bus for the test's processes, stopped at the end.
class SessionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon = Child::start({ "dbus-daemon", "--session", "--nofork", "--print-address=1" });
        auto address = m_daemon.line();
        ASSERT_TRUE(address) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    }
    void TearDown() override { m_daemon.stop(); }

    Child m_daemon;
};

}

TEST_F(SessionBus, SecondStartHandsItsCommandLineToTheFirstAndExitsZero)
{
    auto first = Child::start({ PROBE_BINARY });
    ASSERT_EQ(first.line(), "ready");

    auto dir = std::filesystem::temp_directory_path();
    auto second = Child::start({ PROBE_BINARY, "kelvorahub://callback?code=1&state=2", "--flag" }, dir.string());
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(first.line(), dir.string() + "|" PROBE_BINARY "|kelvorahub://callback?code=1&state=2|--flag");

    auto third = Child::start({ PROBE_BINARY });
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_EQ(first.line(), std::filesystem::current_path().string() + "|" PROBE_BINARY);
    first.stop();
    second.stop();
    third.stop();
}

TEST_F(SessionBus, AStartAfterTheFirstEndedBecomesTheFirst)
{
    auto first = Child::start({ PROBE_BINARY });
    ASSERT_EQ(first.line(), "ready");
    first.stop();
    auto next = Child::start({ PROBE_BINARY });
    EXPECT_EQ(next.line(), "ready");
    next.stop();
}
