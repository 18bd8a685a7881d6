/*
 * Tests printer discovery at two levels. The Presence tests feed notices and times directly into
 * the table, so its windows, capacity and order are checked without sockets or waiting. The
 * Discovery tests run the real UDP listener on a free loopback port and collect what it publishes
 * through a shared record guarded by a mutex. Because the listener thread can outlive a test, what
 * it touches is held by shared pointers.
 */
#include "libs/kelvora-bambu/discovery.hpp"

#include "testing/peers/bambu/loopback.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

using namespace kelvora_bambu::bambu;
using namespace std::chrono_literals;

namespace {

// Only the serial and host vary, so a change seen by the table can come from nothing else. The
// default host is 192.168.1.20.
ssdp::Notice notice(std::string serial, std::uint32_t host = 0xC0A80114)
{
    return { .serial = std::move(serial),
        .model_code = "C12",
        .device_name = std::nullopt,
        .firmware = std::nullopt,
        .host = host,
        .mode = ssdp::Mode::Lan,
        .bound = std::nullopt };
}

// Shared with the listener thread, which may outlive the test by a second.
struct FakeClock {
    std::shared_ptr<std::atomic<discovery::Instant>> now
        = std::make_shared<std::atomic<discovery::Instant>>();
    discovery::Clock clock() const
    {
        // The lambda copies the shared pointer, so the clock functions stay valid after this
        // object is gone. The time is atomic because the test advances it while the listener may
        // be reading it.
        return { .monotonic = [now = now] { return now->load(); },
            .wall_ms = [] { return std::int64_t { 0 }; } };
    }
    void advance(std::chrono::seconds step) { now->store(now->load() + step); }
};

struct Published {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<discovery::SeenDto>> lists;

    // Waits for at least this many lists in total, counting those that arrived before the call,
    // and gives up after five seconds.
    bool wait_for(std::size_t count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return lists.size() >= count; });
    }
};

// The callback keeps the record alive for the listener thread, which may
// outlive the test by a second.
discovery::Publish callback(std::shared_ptr<Published> const& published)
{
    return std::make_shared<std::function<void(std::vector<discovery::SeenDto>)>>(
        [published](std::vector<discovery::SeenDto> list) {
            // Runs on the listener thread, hence the lock before the list is stored.
            std::scoped_lock guard(published->lock);
            published->lists.push_back(std::move(list));
            published->changed.notify_all();
        });
}

}

TEST(Presence, ChangesOnlineWindowAndEviction)
{
    discovery::Presence presence;
    discovery::Instant t0 {};
    // True means that something visible changed, here a new serial.
    EXPECT_TRUE(presence.ingest(notice("A1"), t0, 1000));
    EXPECT_FALSE(presence.ingest(notice("A1"), t0 + 2s, 3000)); // repeated, unchanged
    // An unchanged repeat reports no change but still refreshes the time last seen.
    EXPECT_EQ(presence.snapshot(t0 + 2s).at(0).last_seen_ms, 3000);
    EXPECT_TRUE(presence.ingest(notice("A1", 0x0A000001), t0 + 4s, 5000)); // moved
    EXPECT_EQ(presence.snapshot(t0 + 4s).at(0).host, "10.0.0.1");

    EXPECT_FALSE(presence.tick(t0 + 39s)); // exactly 35 s: still online
    EXPECT_TRUE(presence.snapshot(t0 + 39s).at(0).online);
    // Last heard at 4 s, so this is 36 s of silence. The tick reports the change to offline.
    EXPECT_TRUE(presence.tick(t0 + 40s));
    EXPECT_FALSE(presence.snapshot(t0 + 40s).at(0).online);
    // Nothing in the notice differs from the previous one; the return to online alone counts as a
    // change.
    EXPECT_TRUE(presence.ingest(notice("A1", 0x0A000001), t0 + 41s, 42000)); // back online

    auto heard = t0 + 41s;
    // An entry is kept through exactly one day of silence and removed one second later.
    presence.tick(heard + 86'400s);
    EXPECT_EQ(presence.snapshot(heard + 86'400s).size(), 1u);
    EXPECT_TRUE(presence.tick(heard + 86'401s));
    EXPECT_TRUE(presence.snapshot(heard + 86'401s).empty());
}

// Spoofed announcements fill the table; a printer that announces itself
// takes the place of the serial heard from least recently, however often the
// flood goes on.
TEST(Presence, FullTableAlwaysAdmitsAnAnnouncingPrinter)
{
    discovery::Presence presence;
    discovery::Instant t0 {};
    auto has = [&](discovery::Instant now, std::string const& serial) {
        return std::ranges::any_of(
            presence.snapshot(now), [&](auto const& seen) { return seen.serial == serial; });
    };
    auto now = t0;
    // One second apart, so the entries have distinct ages and SPOOF0 is the oldest.
    for (int i = 0; i < 256; ++i, now += 1s)
        EXPECT_TRUE(presence.ingest(notice("SPOOF" + std::to_string(i)), now, 0));
    for (int announce = 0; announce < 3; ++announce, now += 1s) {
        EXPECT_TRUE(presence.ingest(notice("REAL"), now, 0)) << announce;
        // The table was full already, so the size staying at 256 shows that an entry was replaced,
        // not added.
        EXPECT_EQ(presence.snapshot(now).size(), 256u);
        EXPECT_TRUE(has(now, "REAL")) << announce;
        // A whole table of fresh spoofs, heard after the printer: it goes last.
        for (int i = 0; i < 256; ++i) {
            // Time moves before each insertion, so no spoof shares the printer's time and the
            // eviction order is definite.
            now += 1s;
            EXPECT_TRUE(presence.ingest(
                notice("FLOOD" + std::to_string(announce) + "-" + std::to_string(i)), now, 0));
            // After the printer enters, 255 older entries remain. Spoofs 0 to 254 push those out
            // one by one, and number 255 finds the printer to be the oldest. The next round then
            // has to admit it afresh.
            EXPECT_EQ(has(now, "REAL"), i < 255) << announce << " " << i;
        }
    }
    EXPECT_FALSE(has(now, "SPOOF0"));
    EXPECT_EQ(presence.snapshot(now).size(), 256u);
}

TEST(Presence, Order)
{
    discovery::Instant t0 {};
    discovery::Presence ordered;
    for (auto serial : { "B", "AB", "A", "9Z" })
        ordered.ingest(notice(serial), t0, 0);
    auto list = ordered.snapshot(t0);
    std::vector<std::string> serials;
    for (auto const& seen : list)
        serials.push_back(seen.serial);
    // Sorted by the serial's characters, whatever the order of arrival: digits come before
    // letters, and a prefix before the longer serial.
    EXPECT_EQ(serials, (std::vector<std::string> { "9Z", "A", "AB", "B" }));
    // Unlike the printer state's JSON, absent values are written as null. The model name is looked
    // up from the code, C12 giving P1S.
    EXPECT_EQ(discovery::to_json(list.front()).dump(),
        R"({"serial":"9Z","modelCode":"C12","modelName":"P1S","deviceName":null,"host":"192.168.1.20","firmware":null,"mode":"lan","bound":null,"online":true,"lastSeenMs":0})");
}

TEST(Discovery, ListensOnLoopbackAndIgnoresMalformedDatagrams)
{
    auto port = loopback::free_port(SOCK_DGRAM);
    discovery::Discovery discovery({ .port = port, .clock = discovery::Clock::system() });
    EXPECT_EQ(discovery::to_json(discovery.discover()).dump(), R"({"devices":[],"error":null})");
    auto published = std::make_shared<Published>();
    discovery.ensure_started(callback(published));
    discovery.ensure_started(callback(published)); // already running: dropped

    // The bad datagrams go first, so a first published list holding one device shows that neither
    // of them added anything.
    loopback::send_datagram(port, "garbage");
    loopback::send_datagram(
        port, loopback::announcement("01P00A1234", "127.0.0.1")); // loopback host: refused
    loopback::send_datagram(port, loopback::announcement("01p00a5678", "192.168.7.9"));
    ASSERT_TRUE(published->wait_for(1));
    {
        // The inner scope releases the mutex before the next wait, which locks the same one.
        std::scoped_lock guard(published->lock);
        ASSERT_EQ(published->lists.front().size(), 1u);
        EXPECT_EQ(published->lists.front().front().serial, "01P00A5678");
        EXPECT_EQ(published->lists.front().front().host, "192.168.7.9");
    }
    // The same serial at a new address updates the entry, so a second list is published but there
    // is still one device.
    loopback::send_datagram(port, loopback::announcement("01P00A5678", "192.168.7.10"));
    ASSERT_TRUE(published->wait_for(2));
    auto result = discovery.discover();
    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].host, "192.168.7.10");
    EXPECT_EQ(result.error, std::nullopt);
    discovery.stop();
}

TEST(Discovery, FailedStartIsRetriedAfterTenSeconds)
{
    // A socket bound without SO_REUSEPORT keeps the listener from binding.
    auto port = loopback::free_port(SOCK_DGRAM);
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    FakeClock clock;
    discovery::Discovery discovery({ .port = port, .clock = clock.clock() });
    auto published = std::make_shared<Published>();
    discovery.ensure_started(callback(published));
    // A failed bind is not reported by the start call; it shows up as the error of the next query.
    EXPECT_EQ(discovery.discover().error, "bind_failed");

    // With the port free again, the error still standing at 9 s comes from the retry delay and not
    // from the socket. One more second makes ten, and the start succeeds.
    close(blocker);
    clock.advance(9s);
    discovery.ensure_started(callback(published));
    EXPECT_EQ(discovery.discover().error, "bind_failed");
    clock.advance(1s);
    discovery.ensure_started(callback(published));
    EXPECT_EQ(discovery.discover().error, std::nullopt);
    discovery.stop();
}
