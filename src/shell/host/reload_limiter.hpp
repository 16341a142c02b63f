#pragma once

#include <chrono>
#include <optional>

namespace vantrel::shell {

inline constexpr std::chrono::milliseconds MIN_RELOAD_INTERVAL{5000};

// At most one reload after a lost page per MIN_RELOAD_INTERVAL, so that a
// page that takes its web process down at every load cannot keep the
// machine busy restarting it.
class ReloadLimiter {
  public:
    // How long to wait before the reload that a lost page asks for now:
    // zero for the first, otherwise what remains of MIN_RELOAD_INTERVAL
    // since the previous one. Records the reload at now + the delay.
    std::chrono::milliseconds delay_for_reload(std::chrono::steady_clock::time_point now);

  private:
    std::optional<std::chrono::steady_clock::time_point> last_reload_;
};

}  // namespace vantrel::shell
