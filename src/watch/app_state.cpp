/*
 * Assigns a default-built WatchState, which clears every history, set and baseline flag at once.
 */
#include "watch/app_state.hpp"

namespace vantrel {

void reset(WatchState& state) {
    state = WatchState{};
}

}  // namespace vantrel
