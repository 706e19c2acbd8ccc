// The status file when it cannot be written: the run still ends, with exit
// status 0, and nothing is written through a handle it never got.
#include <gtest/gtest.h>

#include "driver_harness.h"

using harness::run_driver;
using sim::EventKind;

TEST(StatusFile, ThatCannotBeCreatedStillEndsTheRunWithZero)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"9"}, {"1"}}) {
        sim::SimulatedPc pc;
        pc.directory().refuse_create("qv715.sts");
        const auto run = run_driver(pc, arguments);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_FALSE(run.status_file.has_value());
        EXPECT_EQ(pc.trace().count(EventKind::FileWrite), 0u);
        EXPECT_EQ(pc.trace().count(EventKind::FileClose), 0u);
    }
}
