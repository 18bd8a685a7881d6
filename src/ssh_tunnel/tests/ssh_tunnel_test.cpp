/*
 * Exercises the tunnel over real local sockets. The Tunnel fixture opens listeners on free ports
 * and closes the last one after each test. Some tests run ssh and scp through an SshPeer and need
 * root; others play the proxy themselves, or need just the listener and give a base address where
 * no proxy has to answer. Reports collects the close callbacks from the runtime and notes when the
 * callback itself is destroyed, which lets a test show that no further report can follow. A fake
 * clock covers the default idle limit.
 */
#include "src/ssh_tunnel/ssh_tunnel.hpp"

#include "testing/peers/runtime.hpp"
#include "testing/peers/ssh/ssh_peer.hpp"
#include "testing/support/fake_clock.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

using namespace kelvora::ssh_tunnel;
using kelvora::testing::port_open;
using kelvora::testing::run_program;
using kelvora::testing::SshPeer;
namespace fs = std::filesystem;

namespace {

constexpr char kToken[] = "secret-token";

class Tunnel : public ::testing::Test {
protected:
    // The running listener sits in a slot shared by the whole process, so it is closed while the
    // runtime still exists and does not reach the next test.
    void TearDown() override { runtime.run(close_ssh_tunnel()); }

    std::uint16_t open(
        std::string const& base, std::string const& token, Settings settings = {}, OnClosed on_closed = {})
    {
        // The default port may be taken on the test machine, so it is replaced by a free one. A
        // test that sets another port keeps it.
        if (settings.preferred_port == 2222)
            settings.preferred_port = kelvora::testing::free_port();
        auto opened = runtime.run(open_ssh_tunnel(base, token, settings, std::move(on_closed)));
        EXPECT_TRUE(opened) << opened.error();
        // A failed open is recorded without stopping the test, and 0 stands for the missing port.
        return opened ? opened->port : 0;
    }
    static std::vector<std::string> with(
        std::string program, std::vector<std::string> options, std::vector<std::string> rest)
    {
        // Builds the argument list in the by-value `options`: the program goes in front, the
        // target and command go last.
        options.insert(options.begin(), std::move(program));
        options.insert(options.end(), rest.begin(), rest.end());
        return options;
    }

    // Before the runtime: the listener's tasks may read it until the runtime ends.
    kelvora::testing::FakeClock clock;
    kelvora::testing::Runtime runtime;
};

// What one open's listener reported, and whether everything that could still
// report (the listener and its tasks, which hold the callback) is gone.
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Closed> seen;
    bool released { false };

    template <typename Predicate> bool wait(Predicate done)
    {
        std::unique_lock guard(lock);
        // The predicate runs under the lock and is checked before the first wait, so a report that
        // came earlier is not missed. The result is false if 60 seconds pass without it.
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return done(*this); });
    }
};

OnClosed reporting_to(std::shared_ptr<Reports> const& reports)
{
    // A second owner group for the same object. Its deleter frees nothing: it marks the release
    // and wakes the waiter, and it runs when the last copy of the callback is destroyed. The
    // captured `reports` keeps the object alive until then.
    std::shared_ptr<Reports> held(reports.get(), [reports](Reports*) {
        std::scoped_lock guard(reports->lock);
        reports->released = true;
        reports->changed.notify_all();
    });
    return [held](Closed const& closed) {
        std::scoped_lock guard(held->lock);
        held->seen.push_back(closed);
        held->changed.notify_all();
    };
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A missing file gives an empty string, so the comparison in the test fails instead of this
    // function.
    text << in.rdbuf();
    return text.str();
}

}

TEST(SshTunnelUrl, WebSocketUrls)
{
    EXPECT_EQ(ws_url("http://10.0.0.5:7200"), "ws://10.0.0.5:7200/quorvane/ssh");
    EXPECT_EQ(ws_url("https://10.0.0.5:7200/"), "wss://10.0.0.5:7200/quorvane/ssh");
    EXPECT_EQ(ws_url("http://10.0.0.5:7200///"), "ws://10.0.0.5:7200/quorvane/ssh");
    EXPECT_EQ(ws_url("10.0.0.5:7200"), "ws://10.0.0.5:7200/quorvane/ssh");
    // An empty base is not refused here; the result is a URL without a host.
    EXPECT_EQ(ws_url(""), "ws:///quorvane/ssh");
}

TEST_F(Tunnel, SshAndScpReachTheRealServerTwoClientsAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sshd needs root";
    SshPeer peer(kToken);
    // The added slash takes the base through the trimming in ws_url.
    auto port = open(peer.base_url() + "/", kToken);
    auto marker = peer.dir / "marker";
    EXPECT_EQ(run_program(with("ssh", peer.client_options(port),
                  { "root@127.0.0.1", "echo through > " + marker.string() })),
        0);
    EXPECT_EQ(read_file(marker), "through\n");

    // 10,485,760 bytes take at least 640 reads of 16384 bytes in the tunnel, so lost or reordered
    // chunks would show. The fixed seed makes the content the same in each run.
    std::string bytes(10 << 20, '\0');
    std::mt19937_64 random(42);
    for (auto& c : bytes)
        c = static_cast<char>(random());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // scp reads it.
    std::ofstream(peer.dir / "upload.bin", std::ios::binary) << bytes;
    EXPECT_EQ(run_program(with("scp", peer.client_options(port, "-P"),
                  { "-q", (peer.dir / "upload.bin").string(),
                      "root@127.0.0.1:" + (peer.dir / "arrived.bin").string() })),
        0);
    // Compared as a bool, so a failure does not print ten megabytes.
    EXPECT_TRUE(read_file(peer.dir / "arrived.bin") == bytes);

    // Each thread writes its own result, read after the joins. The one-second sleeps make the two
    // sessions overlap.
    int first = -1, second = -1;
    std::thread a([&] {
        first = run_program(with("ssh", peer.client_options(port), { "root@127.0.0.1", "sleep 1" }));
    });
    std::thread b([&] {
        second = run_program(with("ssh", peer.client_options(port), { "root@127.0.0.1", "sleep 1" }));
    });
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(Tunnel, RefusedHandshakeIsReportedAndTheConnectionClosed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sshd needs root";
    SshPeer peer(kToken);
    // Opening succeeds even with a wrong token: the token is first used when a connection arrives.
    auto port = open(peer.base_url(), "wrong-token");
    ::testing::internal::CaptureStderr();
    EXPECT_NE(run_program(with("ssh", peer.client_options(port), { "root@127.0.0.1", "true" })), 0);
    auto written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("ssh: не удалось открыть туннель: "), std::string::npos) << written;
}

// A proxy of our own that sends a text message between two binary ones.
TEST_F(Tunnel, TextMessagesAreDroppedAndTheBearerHeaderIsSent)
{
    namespace beast = boost::beast;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, { boost::asio::ip::address_v4::loopback(), 0 });
    // Written by the proxy thread and read after its join, so it needs no lock.
    std::string authorization;
    std::thread proxy([&] {
        auto socket = acceptor.accept();
        beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
        beast::http::request<beast::http::empty_body> request;
        beast::flat_buffer buffer;
        // The upgrade request is read by hand, so its header can be inspected before accept
        // answers it.
        beast::http::read(ws.next_layer(), buffer, request);
        authorization = std::string(request[beast::http::field::authorization]);
        ws.accept(request);
        ws.binary(true);
        ws.write(boost::asio::buffer(std::string("ab")));
        ws.text(true);
        ws.write(boost::asio::buffer(std::string("XX")));
        ws.binary(true);
        ws.write(boost::asio::buffer(std::string("cd")));
        ws.close(beast::websocket::close_code::normal);
        beast::flat_buffer rest;
        boost::system::error_code ignored;
        ws.read(rest, ignored);
    });
    auto port = open("http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()), kToken);
    boost::asio::ip::tcp::socket client(io);
    client.connect({ boost::asio::ip::address_v4::loopback(), port });
    // Four bytes are enough to tell: had the text message been forwarded, they would read "abXX".
    std::string received(4, '\0');
    boost::system::error_code error;
    boost::asio::read(client, boost::asio::buffer(received), error);
    client.close();
    proxy.join();
    EXPECT_EQ(received, "abcd");
    EXPECT_EQ(authorization, std::string("Bearer ") + kToken);
}

// A token that would end the Authorization line never reaches the proxy: the
// local connection is closed before anything is sent.
TEST_F(Tunnel, ABearerWithALineBreakIsNeverSent)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, { boost::asio::ip::address_v4::loopback(), 0 });
    auto const base = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    for (auto const* token : { "secret\r\nX-Injected: 1", "secret\nX-Injected: 1", "secret\rX" }) {
        auto port = open(base, token);
        boost::asio::ip::tcp::socket client(io);
        client.connect({ boost::asio::ip::address_v4::loopback(), port });
        char byte;
        std::optional<boost::system::error_code> closed;
        client.async_read_some(
            boost::asio::buffer(&byte, 1), [&](auto error, std::size_t) { closed = error; });
        // The bound is met only when the guard is gone and the connection waits on the proxy.
        io.restart();
        // Returns as soon as the single read completes. The restart above is needed because the
        // previous round left the context stopped when it ran out of work.
        io.run_for(std::chrono::seconds(60));
        acceptor.non_blocking(true);
        boost::system::error_code none;
        // Had the tunnel connected, that connection would be waiting in the listen backlog and
        // this accept would return it; would_block means none came.
        acceptor.accept(none);
        ASSERT_EQ(none, boost::asio::error::would_block)
            << "a handshake with a line break in its bearer reached the proxy";
        ASSERT_EQ(closed, boost::asio::error::eof) << "the local connection was not closed";
        runtime.run(close_ssh_tunnel());
    }
}

TEST_F(Tunnel, OneListenerAtATimeAndTheIdleClose)
{
    Settings first;
    first.preferred_port = kelvora::testing::free_port();
    auto one = open("http://127.0.0.1:1", kToken, first);
    EXPECT_EQ(one, first.preferred_port);
    Settings second;
    second.preferred_port = kelvora::testing::free_port();
    auto two = open("http://127.0.0.1:1", kToken, second);
    EXPECT_FALSE(port_open(one)) << "the first listener is closed by the second open";
    EXPECT_TRUE(port_open(two));
    runtime.run(close_ssh_tunnel());
    EXPECT_FALSE(port_open(two));
    // Closing again with no listener in the slot must also complete.
    runtime.run(close_ssh_tunnel());

    Settings idle;
    idle.preferred_port = kelvora::testing::free_port();
    idle.idle_limit = std::chrono::milliseconds(800);
    auto port = open("http://127.0.0.1:1", kToken, idle);
    // Connections every 200 ms for three idle limits: each counts as traffic,
    // so the listener stays while less than the limit passed since the last.
    auto traffic = std::chrono::steady_clock::now();
    // 12 rounds of 200 ms are 2400 ms, three times the 800 ms limit.
    for (int i = 0; i < 12; ++i) {
        auto asked = std::chrono::steady_clock::now();
        if (!port_open(port)) {
            // On a slow machine a round may last longer than the limit. The listener is then right
            // to be closed, so the loop ends without failing.
            ASSERT_GE(asked - traffic, idle.idle_limit) << "a connection counts as traffic";
            break;
        }
        // Taken before the connection was made, so it is no later than the tunnel's own touch, and
        // the final check against the limit cannot fail by a small margin.
        traffic = asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polling with port_open would connect, and each connection would put off the close being
    // waited for.
    while (kelvora::testing::port_listening(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::steady_clock::now() - traffic, idle.idle_limit) << "closed before the idle limit";
    EXPECT_FALSE(port_open(port));
}

TEST_F(Tunnel, TheIdleCloseIsReportedOnceWithItsPort)
{
    auto reports = std::make_shared<Reports>();
    Settings idle;
    idle.idle_limit = std::chrono::milliseconds(300);
    auto port = open("http://127.0.0.1:1", kToken, idle, reporting_to(reports));
    ASSERT_TRUE(reports->wait([](Reports& r) { return !r.seen.empty(); })) << "no report of the idle close";
    EXPECT_FALSE(port_open(port));
    // The user's close after the idle one: the listener is gone, nothing more to tell.
    runtime.run(close_ssh_tunnel());
    // Once the callback is gone no second report can arrive, so the count below is final and can
    // be read without the lock.
    ASSERT_TRUE(reports->wait([](Reports& r) { return r.released; })) << "the listener's tasks never ended";
    ASSERT_EQ(reports->seen.size(), 1u) << "one close, one report";
    EXPECT_EQ(nlohmann::json(reports->seen[0]), nlohmann::json({ { "port", port }, { "reason", "idle" } }));
}

// The idle limit at its default, on the test's clock: 1 ms before 15 minutes
// without traffic the idle wait still stands; at 15 minutes the listener
// closes and reports "idle".
TEST_F(Tunnel, TheDefaultIdleLimitIsFifteenMinutes)
{
    auto reports = std::make_shared<Reports>();
    Settings settings;
    settings.preferred_port = kelvora::testing::free_port();
    auto start = clock.now();
    // Called directly, because the fixture's `open` does not pass a clock.
    auto opened
        = runtime.run(open_ssh_tunnel("http://127.0.0.1:1", kToken, settings, reporting_to(reports), clock));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(clock.next_wake()) << "no idle wait began";
    // The fake clock stands still during the open, so the watch measures an idle time of 0 and
    // sleeps until start plus 900,000 ms. Moving to 899,999 ms must wake nothing.
    ASSERT_EQ(clock.advance_to(start + std::chrono::minutes(15) - std::chrono::milliseconds(1)), 0u)
        << "the idle wait ended before 15 minutes";
    ASSERT_EQ(clock.advance_to(start + std::chrono::minutes(15)), 1u)
        << "the idle wait went on past 15 minutes";
    // The report is sent by accept_loop on the runtime after the watch closes the listener, so it
    // has to be waited for.
    ASSERT_TRUE(reports->wait([](Reports& r) { return !r.seen.empty(); })) << "no report of the idle close";
    EXPECT_EQ(
        nlohmann::json(reports->seen[0]), nlohmann::json({ { "port", opened->port }, { "reason", "idle" } }));
    EXPECT_FALSE(port_open(opened->port));
}

TEST_F(Tunnel, ClosesTheUserAskedForAreNotReported)
{
    struct Case {
        char const* what;
        std::function<void()> close;
    };
    Case const cases[] = {
        { "close_ssh_tunnel", [this] { runtime.run(close_ssh_tunnel()); } },
        { "the next open", [this] { open("http://127.0.0.1:1", kToken); } },
    };
    // Each case has its own Reports, and the open in the second case passes no callback, so
    // anything seen comes from the listener under test.
    for (auto const& [what, close] : cases) {
        auto reports = std::make_shared<Reports>();
        auto port = open("http://127.0.0.1:1", kToken, {}, reporting_to(reports));
        close();
        EXPECT_FALSE(port_open(port)) << what;
        ASSERT_TRUE(reports->wait([](Reports& r) { return r.released; }))
            << what << ": the listener's tasks never ended";
        EXPECT_TRUE(reports->seen.empty())
            << what << " was reported as \"" << nlohmann::json(reports->seen.front()).dump() << '"';
    }
}

// websockify with a certificate for 127.0.0.1 from the test CA: trusted
// through the extra CA file, refused under another name or without the CA.
TEST_F(Tunnel, WssChecksTheCertificateAndItsHostName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sshd needs root";
    SshPeer peer(kToken, SshPeer::Tls::on);
    Settings trusted;
    trusted.extra_ca_file = peer.ca_file();
    auto port = open(peer.base_url(), kToken, trusted);
    EXPECT_EQ(run_program(with("ssh", peer.client_options(port), { "root@127.0.0.1", "true" })), 0);

    struct Case {
        std::string base;
        std::string ca_file;
        char const* why;
    };
    // Each case changes one thing: the first keeps the CA and uses another name for the same
    // proxy, the second keeps the name and drops the CA.
    std::vector<Case> refused {
        { "https://localhost:" + std::to_string(peer.proxy_port), peer.ca_file(),
            "a name the certificate does not hold" },
        { peer.base_url(), "", "a CA nobody trusts" },
    };
    for (auto const& [base, ca_file, why] : refused) {
        Settings settings;
        settings.extra_ca_file = ca_file;
        auto local = open(base, kToken, settings);
        ::testing::internal::CaptureStderr();
        EXPECT_NE(run_program(with("ssh", peer.client_options(local), { "root@127.0.0.1", "true" })), 0)
            << why;
        auto written = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(written.find("ssh: не удалось открыть туннель: "), std::string::npos)
            << why << ": " << written;
        // Tells a refused certificate from other failures to open, such as a refused connection,
        // which start with the same words.
        EXPECT_NE(written.find("certificate verify failed"), std::string::npos) << why << ": " << written;
    }
}
