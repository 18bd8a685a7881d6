#include "framework/core/runtime.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <iterator>

namespace {

std::ptrdiff_t threads_of_this_process()
{
    return std::distance(
        std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator {});
}

}

// Started from a thread held to one CPU, the runtime runs its least number of
// task threads, not one per CPU of the machine.
TEST(Runtime, RunsTaskThreadsForTheCpusItMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    auto before = threads_of_this_process();
    framework::runtime::io();
    EXPECT_EQ(threads_of_this_process() - before, 2);
}
