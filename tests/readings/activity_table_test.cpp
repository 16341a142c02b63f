/*
 * Tests ActivityTable, which holds each audio source's recording streams and gives, at each take,
 * the ascending pids that recorded since the previous take. replace_source sets a source's whole
 * stream list, update changes one stream of a source, and keep_only_sources drops the sources not
 * listed. A stream active at one take still counts at the next, so a pid leaves the result only
 * after a whole interval with no active stream. Pid 0 never counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "watch/readings/activity_table.hpp"

namespace vantrel {
namespace {

using Pids = std::vector<std::uint32_t>;

// Stream b is inactive, so 41 is absent, and "sounds" is active but has pid 0, so it is left out.
// Pid 40 records on both mic and line-in but appears once, which gives {30, 40}.
TEST(ActivityTable, CountsActiveStreamsOnlyAndNoProcessAtAll) {
    ActivityTable table;
    table.replace_source("mic", {{"a", 40, true}, {"b", 41, false}, {"sounds", 0, true}});
    table.replace_source("line-in", {{"c", 30, true}, {"d", 40, true}});
    EXPECT_EQ(table.take(), (Pids{30, 40})) << "ascending, a pid on two endpoints once";
}

// The stream is made, started and stopped between two takes and is never active at a take, yet the
// next take lists 77. The take after that is empty because 77 stayed inactive for the whole
// interval.
TEST(ActivityTable, AStreamThatCameAndWentBetweenTwoTakesCountsOnce) {
    ActivityTable table;
    table.replace_source("mic", {});
    EXPECT_EQ(table.take(), Pids{});
    table.update("mic", {"s", 77, false});  // made
    table.update("mic", {"s", 77, true});   // started
    table.update("mic", {"s", 77, false});  // stopped
    EXPECT_EQ(table.take(), Pids{77});
    EXPECT_EQ(table.take(), Pids{});
}

TEST(ActivityTable, AStreamActiveAtOneTakeCountsAtTheNextThoughItStoppedBetween) {
    // It recorded after the first take (the baseline's, say): the next scan
    // must still hear of it.
    ActivityTable table;
    table.replace_source("mic", {{"s", 5, true}});
    EXPECT_EQ(table.take(), Pids{5});
    table.replace_source("mic", {{"s", 5, false}});
    // Pid 5 was active at the previous take, so it counts here although the new reading has it
    // stopped. The next take drops it.
    EXPECT_EQ(table.take(), Pids{5});
    EXPECT_EQ(table.take(), Pids{});
}

// Replacing mic's list leaves cable's stream 6 as it was.
TEST(ActivityTable, AFullReadingReplacesItsOwnSourceOnly) {
    ActivityTable table;
    table.replace_source("mic", {{"s", 5, true}});
    table.replace_source("cable", {{"t", 6, true}});
    EXPECT_EQ(table.take(), (Pids{5, 6}));
    table.replace_source("mic", {});
    EXPECT_EQ(table.take(), (Pids{5, 6})) << "5 streamed at the last take";
    // Mic has been empty for a whole interval, so 5 is gone, while 6 still records on cable.
    EXPECT_EQ(table.take(), Pids{6});
}

TEST(ActivityTable, AnUnpluggedSourceIsForgotten) {
    ActivityTable table;
    table.replace_source("usb", {{"s", 9, true}});
    table.replace_source("mic", {{"t", 3, true}});
    EXPECT_EQ(table.take(), (Pids{3, 9}));
    // The take that follows clears the carry-over of 9 from the previous take, so only the checked
    // take after it shows usb's stream gone.
    table.keep_only_sources({"mic"});
    table.take();
    EXPECT_EQ(table.take(), Pids{3});
    // An event for a source no longer listed still counts until its next reading.
    table.update("usb", {"s", 9, true});
    EXPECT_EQ(table.take(), (Pids{3, 9}));
}

// Pid 1 has two sessions on mic. Stopping a leaves b active, so 1 is still listed after two takes.
TEST(ActivityTable, AnEventChangesOnlyItsOwnStream) {
    ActivityTable table;
    table.replace_source("mic", {{"a", 1, true}, {"b", 1, true}});
    table.take();
    table.update("mic", {"a", 1, false});
    table.take();
    EXPECT_EQ(table.take(), Pids{1}) << "its other session still records";
}

}  // namespace
}  // namespace vantrel
