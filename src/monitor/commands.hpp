#pragma once

#include <optional>
#include <string_view>

#include "shell/app/command.hpp"
#include "watch/app_state.hpp"
#include "watch/json_fwd.hpp"
#include "watch/machine.hpp"

namespace vantrel {

// The commands that take no lock of the watch state, so that their place
// among the page's calls does not matter: the shell may answer them as they
// arrive.
inline constexpr std::string_view UNORDERED_COMMANDS[] = {"get_monitor_count", "get_machine"};

// The page's one command handler: start_monitoring, get_suspicious_processes,
// get_monitor_count and get_machine, matched byte for byte. Any other name is not
// handled. Arguments sent by the page are ignored.
std::optional<shell::CommandReply> dispatch_command(const shell::CommandCall& call);

// The same on the given readings.
std::optional<shell::CommandReply> dispatch_command_on(const Machine& machine,
                                                       const shell::CommandCall& call);

// Starts a new watch: the next scan, whoever runs it, takes the baseline, on
// readings that keep nothing of the old watch.
Json start_monitoring(AppState& state, const Machine& machine);

// Runs one scan now and answers its suspicious processes, which are not sent
// as events too. The display changes and the machine change it finds are
// sent to `app` after the answer (the reply's after_answer), as the loop
// sends its own: the scan has taken them into the watch, so that the loop's
// next scan does not find them again.
shell::CommandReply get_suspicious_processes(AppState& state, const Machine& machine,
                                             const shell::AppHandle& app);

// The number of displays attached right now; takes no lock. An error while
// they cannot be known (a display server that has not answered yet).
shell::CommandReply get_monitor_count(const Machine& machine);

// The machine record read right now ({"cameras":[…],"remote_session":…}),
// with the unattributed recordings as the watch in `state` last judged them
// (0 without a state); takes no lock. An error while the cameras cannot be
// listed.
shell::CommandReply get_machine(const Machine& machine, const AppState* state);

}  // namespace vantrel
