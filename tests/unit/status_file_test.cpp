// The status file when it cannot be written: the run still ends, with exit
// status 0, and nothing is written through a handle it never got.
#include <gtest/gtest.h>

#include "driver_harness.h"

using harness::Bytes;
using harness::run_driver;
using harness::status_bytes;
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

// Two runs in one directory.  The other run creates the status file between
// this run's remove and its create, and writes its own status into it only
// after this run is done.  Each status file still holds one run's whole
// status: this run's, as the later one to create it.
TEST(StatusFile, MadeByAnotherRunMeanwhileIsNeverSharedWithIt)
{
    sim::SimulatedPc pc;
    pc.directory().put("qv715.cmd", "abc\n\n");  // no UART at COM1: "11"
    int other = -1;
    pc.directory().before_next_create("qv715.sts", [&] { other = pc.directory().create_new("qv715.sts"); });

    const auto run = run_driver(pc, {"1"});
    ASSERT_GE(other, 0);
    const Bytes other_status = status_bytes("01", " ");
    pc.directory().write(other, other_status.data(), static_cast<int>(other_status.size()));
    pc.directory().close(other);

    EXPECT_EQ(pc.directory().get("qv715.sts"), status_bytes("11", "Error port"));
    EXPECT_EQ(run.exit_status, 0);
}

// A directory that does not let the file go: after a few removes the
// existing file is rewritten in place, and none of its old bytes remain.
TEST(StatusFile, ThatCannotBeRemovedIsRewrittenInPlace)
{
    sim::SimulatedPc pc;
    pc.directory().put("qv715.sts", "11\r\nError port\r\n");
    pc.directory().refuse_remove("qv715.sts");
    const auto run = run_driver(pc, {"9"});
    EXPECT_EQ(run.status_file, status_bytes("01", " "));
    EXPECT_LE(pc.trace().count(EventKind::FileRemove), 4u) << "a bounded number of attempts";
}
