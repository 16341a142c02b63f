// Temporary: the creation-time reading replaces this file; until then no
// start time is known, so no parent counts for the engine's processes.
#include "watch/readings.hpp"

namespace vantrel {

std::optional<std::uint64_t> read_start_time(std::uint32_t) {
    return std::nullopt;
}

}  // namespace vantrel
