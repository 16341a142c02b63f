/*
 * Chooses between listing /proc whole and reading only the known pids plus those handed out since
 * the last listing.
 */
#include "watch/readings/listing_plan.hpp"

#include <algorithm>

namespace vantrel {

ListingPlan plan_listing(std::optional<std::uint32_t> previous_last_pid,
                         std::optional<std::uint32_t> last_pid, std::size_t known,
                         std::uint32_t listings_since_read_all) {
    ListingPlan plan;
    // The default plan, whole and reading all, is returned when either pid is unknown or this is
    // the eighth listing since the last read-all (7 + 1 ≥ 8).
    if (!previous_last_pid || !last_pid || listings_since_read_all + 1 >= WHOLE_LISTING_EVERY) {
        return plan;
    }
    plan.read_all = false;
    plan.since = previous_last_pid;
    plan.until = *last_pid;
    const bool wrapped = *last_pid < *previous_last_pid;
    const std::size_t handed_out = *last_pid - *previous_last_pid;
    // When the pids have wrapped, the difference is not used. Example: with 200 known processes
    // the threshold is 25, so 30 new pids make the listing whole.
    plan.whole = wrapped || handed_out > std::max<std::size_t>(8, known / 8);
    return plan;
}

}  // namespace vantrel
