#include "shell/host/reload_limiter.hpp"

namespace vantrel::shell {

std::chrono::milliseconds ReloadLimiter::delay_for_reload(
    std::chrono::steady_clock::time_point now) {
    std::chrono::milliseconds delay{0};
    if (last_reload_) {
        const auto next = *last_reload_ + MIN_RELOAD_INTERVAL;
        if (next > now) {
            // Rounded up, so that the reload never comes before the interval is over.
            delay = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        }
    }
    last_reload_ = now + delay;
    return delay;
}

}  // namespace vantrel::shell
