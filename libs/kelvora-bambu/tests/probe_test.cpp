/*
 * Runs the printer probe against local peers and checks which result or error kind each one leads
 * to. Every test issues its own certificates and hands the probe a root list that holds just the
 * test root, so the outcome depends on what the peer presents. The probe coroutine runs on the
 * runtime's io context while the test thread waits on a future. The time limit is tested with a
 * fake clock that is moved by hand, so five seconds need not pass.
 */
#include "testing/peers/bambu/tls_server.hpp"

#include "libs/kelvora-bambu/probe.hpp"

#include "testing/support/fake_clock.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

using namespace kelvora_bambu::bambu;
using namespace std::chrono_literals;
using test_server::Mode;
using test_server::Server;

namespace {

// The calling thread blocks in get(), so the io context has to be run by another thread.
probe::Result run(std::string host, tls::Roots roots)
{
    auto work = probe::probe(std::move(host), probe::kTimeout, std::move(roots));
    return boost::asio::co_spawn(framework::runtime::io(), std::move(work), boost::asio::use_future).get();
}

// Declaration order matters: the intermediate is signed with the address of root, which must
// already be built. The foreign root is left out of roots(), so leaves under it must be refused.
struct Pki {
    pki::Issued root = pki::issue({ .cn = "Test Root", .ca = true });
    pki::Issued intermediate = pki::issue({ .cn = "Test Intermediate", .ca = true }, &root);
    pki::Issued foreign = pki::issue({ .cn = "Other Root", .ca = true });
    tls::Roots roots() const { return { root.der() }; }
};

}

TEST(Probe, ReadsTheSerialOfAGoodChain)
{
    Pki pki;
    auto leaf = pki::issue({ .cn = "01P00A123456789", .version = 1 }, &pki.root);
    Server server(Mode::Tls, { &leaf });
    auto result = run(server.host(), pki.roots());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->serial, "01P00A123456789");
    EXPECT_EQ(result->model_code, "C12");

    // The intermediate is not in the root list, so the server has to send it for the chain to
    // reach the root. This serial maps to no model, which leaves model_code empty without failing
    // the probe.
    auto v3 = pki::issue({ .cn = "ZZZ0001", .eku = "serverAuth" }, &pki.intermediate);
    Server chained(Mode::Tls, { &v3, &pki.intermediate });
    auto second = run(chained.host(), pki.roots());
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->serial, "ZZZ0001");
    EXPECT_EQ(second->model_code, std::nullopt);
}

TEST(Probe, TellsForeignSilentGarbageAndClosedApart)
{
    Pki pki;
    // The name equals that of the good leaf, so the issuer alone decides the refusal.
    auto stranger = pki::issue({ .cn = "01P00A123456789", .version = 1 }, &pki.foreign);
    Server foreign(Mode::Tls, { &stranger });
    auto refused = run(foreign.host(), pki.roots());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, probe::ProbeError::Kind::NotBambu);
    EXPECT_EQ(refused.error().message, "сертификат принтера выпущен не корнем Bambu (BBL CA / BBL CA2)");

    Server garbage(Mode::Garbage);
    auto noise = run(garbage.host(), pki.roots());
    ASSERT_FALSE(noise);
    EXPECT_EQ(noise.error().kind, probe::ProbeError::Kind::Unreachable);

    // The inner scope destroys the server before the probe starts; its port number alone is kept.
    std::uint16_t closed_port = 0;
    {
        Server gone(Mode::Silent);
        closed_port = gone.port();
    }
    auto closed = run("127.0.0.1:" + std::to_string(closed_port), pki.roots());
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, probe::ProbeError::Kind::Unreachable);

    auto invalid = run("bad host!", pki.roots());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, probe::ProbeError::Kind::Unreachable);
}

// A host that takes the connection and never answers the handshake holds the
// probe: 1 ms before 5 s it goes on, at 5 s it answers a time-out.
TEST(Probe, GivesUpOnASilentHostAtFiveSeconds)
{
    Pki pki;
    Server silent(Mode::Silent);
    kelvora::testing::FakeClock clock;
    // Read before the coroutine starts, so the limit can be measured from it exactly.
    auto start = clock.now();
    auto work = probe::probe(silent.host(), probe::kTimeout, pki.roots(), clock);
    auto probed = boost::asio::co_spawn(framework::runtime::io(), std::move(work), boost::asio::use_future);
    auto wake = clock.next_wake();
    ASSERT_TRUE(wake) << "the probe set no time limit";
    EXPECT_EQ((*wake - start) / 1ms, 5000) << "the probe's limit is not 5 s";
    EXPECT_EQ(clock.advance_to(start + 5s - 1ms), 0u) << "the probe gave up before 5 s";
    EXPECT_EQ(clock.advance_to(start + 5s), 1u) << "the probe went on past 5 s";
    // This wait is in real time and bounded, so a probe that never finishes fails here instead of
    // hanging in get().
    ASSERT_EQ(probed.wait_for(60s), std::future_status::ready);
    auto quiet = probed.get();
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().kind, probe::ProbeError::Kind::Timeout);
}
