/*
 * Checks how printer reports become the published state, and the small helpers that a session uses
 * to connect. Reports go as JSON into an accumulator that keeps values from one report to the
 * next; state() then gives a snapshot stamped with the time passed in. The session helpers are
 * plain functions from input to result, tested with tables and single examples.
 */
#include "libs/kelvora-bambu/projection.hpp"
#include "libs/kelvora-bambu/session.hpp"

#include <gtest/gtest.h>

using namespace kelvora_bambu;
using namespace kelvora_bambu::bambu;
using Json = nlohmann::json;

// Comparing the dumped text also pins the member order, the number format and which members are
// left out: job and chamber do not appear until a report brings them.
TEST(Projection, FreshStateAndJsonForm)
{
    projection::Accumulator accumulator("01P00A1", "C12");
    accumulator.connection = state::Connection::Offline;
    EXPECT_EQ(state::to_json(accumulator.state(17)).dump(),
        R"({"id":"bambu:01P00A1","serial":"01P00A1","model":"P1S","vendor":"bambu","connection":"offline","activity":"idle",)"
        R"("temps":{"nozzle":{"current":0.0,"target":0.0},"bed":{"current":0.0,"target":0.0}},"errors":[],"observed_at":17})");

    // The 12 minutes left become 720 seconds, and the job name loses its outer spaces. The error
    // code is both numbers in hex: 50331904 is 0x03000100 and 65543 is 0x00010007, which gives
    // 0300_0100_0001_0007. The other two hms entries are dropped, one for a code sent as a string
    // and one for not being an object.
    accumulator.apply(Json::parse(
        R"({"print":{"nozzle_temper":220.1,"bed_target_temper":60,"chamber_temper":35,"gcode_state":"RUNNING",
        "subtask_name":" Benchy ","mc_percent":42,"mc_remaining_time":12,"layer_num":5,"total_layer_num":120,
        "hms":[{"attr":50331904,"code":65543},{"attr":1,"code":"2"},7]}})"));
    EXPECT_EQ(state::to_json(accumulator.state(18)).dump(),
        R"({"id":"bambu:01P00A1","serial":"01P00A1","model":"P1S","vendor":"bambu","connection":"offline","activity":"printing",)"
        R"("job":{"name":"Benchy","progress":42,"layer":{"current":5,"total":120},"remaining_sec":720},)"
        R"("temps":{"nozzle":{"current":220.1,"target":0.0},"bed":{"current":0.0,"target":60.0},"chamber":{"current":35.0,"target":0.0}},)"
        R"("errors":[{"code":"0300_0100_0001_0007","severity":"warning","text":""}],"observed_at":18})");
}

TEST(Projection, MemberRules)
{
    projection::Accumulator accumulator("S", "C11"); // no chamber
    auto apply = [&](char const* text) { accumulator.apply(Json::parse(text)); };
    // 150 percent is clamped to 100, the missing current layer counts as 0, and the file name
    // stands in for the absent subtask name.
    apply(R"({"print":{"mc_percent":150,"chamber_temper":30,"total_layer_num":120,"gcode_file":"a.gcode"}})");
    auto state = accumulator.state(0);
    EXPECT_EQ(state.job->progress, 100);
    EXPECT_FALSE(state.temps.chamber);
    EXPECT_EQ(state.job->layer, (state::Layer { 0, 120 }));
    EXPECT_EQ(state.job->name, "a.gcode");

    // Values of the wrong range or type leave the earlier ones alone: after -5 and 42.5 the
    // progress is still 100, and the string "220" does not set the nozzle. The new layer 5 joins
    // the total of 120 kept from the first report.
    apply(
        R"({"print":{"mc_percent":-5,"layer_num":5,"nozzle_temper":"220","gcode_state":"pause","subtask_name":"   "}})");
    apply(R"({"print":{"mc_percent":42.5}})");
    // An array, or an object without "print", must be ignored without an exception.
    apply(R"([1,2])");
    apply(R"({"other":{}})");
    state = accumulator.state(0);
    EXPECT_EQ(state.job->progress, 100);
    EXPECT_EQ(state.job->layer, (state::Layer { 5, 120 }));
    EXPECT_EQ(state.temps.nozzle.current, 0.0f);
    EXPECT_EQ(state.activity, state::Activity::Idle);

    // With the file name empty and the subtask name blank there is no job, even though this report
    // carries a remaining time.
    apply(R"({"print":{"gcode_file":"","mc_remaining_time":71582788,"hms":[{"attr":1,"code":2}]}})");
    EXPECT_FALSE(accumulator.state(0).job);
    EXPECT_EQ(accumulator.state(0).errors.size(), 1u);
    // 71582789 minutes are 4294967340 seconds, more than 32 bits hold, so the value stops at
    // 4294967295. One minute less gives 4294967280, which fits. An empty hms list clears the
    // earlier errors.
    apply(R"({"print":{"gcode_file":"b","mc_remaining_time":71582789,"hms":[]}})");
    EXPECT_EQ(accumulator.state(0).job->remaining_sec, 4'294'967'295u);
    EXPECT_TRUE(accumulator.state(0).errors.empty());
    apply(R"({"print":{"mc_remaining_time":71582788}})");
    EXPECT_EQ(accumulator.state(0).job->remaining_sec, 4'294'967'280u);
}

TEST(Session, EndpointClientIdAndClassification)
{
    struct Case {
        char const* host;
        char const* name;
        std::uint16_t port;
    };
    // A port is split off when a number from 0 to 65535 follows the colon; otherwise the whole
    // text stays the host and the port is 8883. A leading plus is accepted. "fe80::1" has several
    // colons and is kept whole, not read as port 1.
    Case cases[] = {
        { "192.168.1.20", "192.168.1.20", 8883 },
        { " 192.168.1.20:1883 ", "192.168.1.20", 1883 },
        { "192.168.1.20:+1883", "192.168.1.20", 1883 },
        { "192.168.1.20:", "192.168.1.20:", 8883 },
        { "192.168.1.20:abc", "192.168.1.20:abc", 8883 },
        { "192.168.1.20:70000", "192.168.1.20:70000", 8883 },
        { "192.168.1.20:-1", "192.168.1.20:-1", 8883 },
        { "fe80::1", "fe80::1", 8883 },
        { ":8883", "", 8883 },
        { "printer:0", "printer", 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(session::endpoint(c.host), std::make_pair(std::string(c.name), c.port)) << c.host;

    // The id takes the last eight letters and digits of the serial, without the hyphen, and the
    // number as eight hex digits.
    EXPECT_EQ(session::client_id("01P00A123456789", 5), "qv-23456789-00000005");
    EXPECT_EQ(session::client_id("AB-12", 0xabcdef), "qv-AB12-00abcdef");

    // Phrases are found in either letter case, and a text with no known phrase counts as offline.
    EXPECT_EQ(
        session::classify_disconnect("TLS error: Verification Failed"), state::Connection::DeveloperModeOff);
    EXPECT_EQ(session::classify_disconnect("bad user name or PASSWORD"), state::Connection::Unauthorized);
    EXPECT_EQ(session::classify_disconnect("connection reset by peer"), state::Connection::Offline);
}
