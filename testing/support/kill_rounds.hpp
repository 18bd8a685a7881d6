// Test support: a writer process killed at a random point of its work, on a
// fast machine or a slow, loaded one alike.
//
// The child runs `operation(n)` for n = next, next + 1, … and reports each
// completed operation through a pipe. The parent kills it only after the
// round saw at least one completed operation: sometimes at once (the child is
// early in the next one), sometimes a random part of an operation's time
// later, sometimes after a second completion. The answer is the number of
// the last operation the child reported; the one it was killed in may have
// finished without being reported, so the state on disk is that one or the
// next.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <expected>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelvora::testing {

class KillRounds {
public:
    // `limit`: how long a round may wait for its first completed operation.
    explicit KillRounds(std::uint32_t seed, std::chrono::seconds limit = std::chrono::seconds(120))
        : m_random(seed)
        , m_limit(limit)
    {
    }

    std::expected<long, std::string> round(long next, std::function<void(long)> const& operation)
    {
        int report[2];
        if (::pipe(report) != 0)
            return std::unexpected("pipe failed");
        auto started = std::chrono::steady_clock::now();
        pid_t child = ::fork();
        if (child < 0)
            return std::unexpected("fork failed");
        if (child == 0)
            run_child(report, next, operation);
        ::close(report[1]);

        long last = next - 1;
        auto first = wait_for_report(report[0], m_limit, last);
        if (first) {
            auto one_operation = std::chrono::steady_clock::now() - started;
            switch (std::uniform_int_distribution<int>(0, 2)(m_random)) {
            case 0:
                break;
            case 2:
                (void)wait_for_report(report[0], m_limit, last);
                [[fallthrough]];
            case 1:
                std::this_thread::sleep_for(random_part_of(one_operation));
                break;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::fcntl(report[0], F_SETFL, O_NONBLOCK);
        while (read_report(report[0], last)) { }
        ::close(report[0]);
        if (!first)
            return std::unexpected(first.error());
        if (!WIFSIGNALED(status))
            return std::unexpected("the writer stopped by itself");
        return last;
    }

private:
    [[noreturn]] static void run_child(int report[2], long next, std::function<void(long)> const& operation)
    {
        ::close(report[0]);
        (void)std::freopen("/dev/null", "w", stdout);
        (void)std::freopen("/dev/null", "w", stderr);
        for (long n = next;; ++n) {
            operation(n);
            if (::write(report[1], &n, sizeof n) != sizeof n)
                ::_exit(2);
        }
    }

    static bool read_report(int fd, long& last)
    {
        long n = 0;
        if (::read(fd, &n, sizeof n) != sizeof n)
            return false;
        last = n;
        return true;
    }

    static std::expected<void, std::string> wait_for_report(int fd, std::chrono::seconds limit, long& last)
    {
        pollfd ready { fd, POLLIN, 0 };
        int polled;
        do
            polled = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
        while (polled < 0 && errno == EINTR);
        if (polled <= 0)
            return std::unexpected("no operation completed within " + std::to_string(limit.count()) + " s");
        if (!read_report(fd, last))
            return std::unexpected("the writer stopped by itself");
        return {};
    }

    std::chrono::microseconds random_part_of(std::chrono::steady_clock::duration span)
    {
        auto whole = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
        return std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, std::max<long>(whole, 1))(m_random));
    }

    std::mt19937 m_random;
    std::chrono::seconds m_limit;
};

}
