/*
 * Tests plan_listing, which turns the previous and current last pid, the count of known processes
 * and the listings since one read all into the flags whole and read_all. It also tests the plan's
 * is_new, which says which pids count as handed out since the previous listing.
 */
#include "watch/readings/listing_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

// With 200 known, 25 new pids stay partial and 26 turn whole, since 200 / 8 is 25. With 10 known,
// 8 stay partial and 9 turn whole, so the limit does not drop below 8. An unknown pid, a wrap, or
// a seventh earlier listing since one read all forces more.
TEST(PlanListing, ReadsTheNewPidsAloneWhereFewWereHandedOutAndAllNowAndThen) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> previous;
        std::optional<std::uint32_t> now;
        std::size_t known;
        std::uint32_t since_read_all;
        bool whole;
        bool read_all;
    } cases[] = {
        {"the first listing", std::nullopt, 500, 200, 0, true, true},
        {"the last pid unknown", 500, std::nullopt, 200, 0, true, true},
        {"none handed out", 500, 500, 200, 0, false, false},
        {"a few", 500, 525, 200, 0, false, false},
        {"an eighth of the known", 500, 525, 200, 6, false, false},
        {"more than an eighth", 500, 526, 200, 0, true, false},
        {"8 where few are known", 500, 508, 10, 0, false, false},
        {"9 where few are known", 500, 509, 10, 0, true, false},
        {"wrapped past the largest pid", 32'760, 310, 200, 0, true, false},
        {"the eighth listing since one read all", 500, 501, 200, 7, true, true},
    };
    for (const Case& c : cases) {
        const ListingPlan plan = plan_listing(c.previous, c.now, c.known, c.since_read_all);
        EXPECT_EQ(plan.whole, c.whole) << c.what;
        EXPECT_EQ(plan.read_all, c.read_all) << c.what;
    }
}

// The fresh range runs after previous up to and including now, so 500 to 503 gives 501 to 503. A
// wrap from 32760 to 310 takes the pids above 32760 and the pids up to 310. With no previous pid,
// every pid is fresh.
TEST(PlanListing, TellsWhichPidsWereHandedOutSinceThePreviousListing) {
    struct Case {
        const char* what;
        ListingPlan plan;
        std::vector<std::uint32_t> fresh;
        std::vector<std::uint32_t> not_fresh;
    } cases[] = {
        {"a range", plan_listing(500, 503, 200, 0), {501, 502, 503}, {1, 499, 500, 504, 40000}},
        {"none", plan_listing(500, 500, 200, 0), {}, {499, 500, 501}},
        {"wrapped",
         plan_listing(32'760, 310, 200, 0),
         {32'761, 32'767, 1, 300, 310},
         {311, 5000, 32'760}},
        {"unknown: any pid", plan_listing(std::nullopt, 310, 200, 0), {1, 310, 311, 99999}, {}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t pid : c.fresh) {
            EXPECT_TRUE(c.plan.is_new(pid)) << c.what << ": " << pid;
        }
        for (std::uint32_t pid : c.not_fresh) {
            EXPECT_FALSE(c.plan.is_new(pid)) << c.what << ": " << pid;
        }
    }
}

}  // namespace
}  // namespace vantrel
