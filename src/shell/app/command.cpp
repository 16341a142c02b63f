/*
 * Builds the shell's own error replies as text: command "greet" with state type "Counter" gives
 * "state not managed for field `state` on command `greet`; register Counter before running the
 * application".
 */
#include "shell/app/command.hpp"

#include <string>

namespace vantrel::shell {

CommandReply missing_state_error(std::string_view command, std::string_view state_type) {
    return CommandReply::error("state not managed for field `state` on command `" +
                               std::string(command) + "`; register " + std::string(state_type) +
                               " before running the application");
}

CommandReply unknown_command_error(std::string_view command) {
    return CommandReply::error("command " + std::string(command) + " not found");
}

}  // namespace vantrel::shell
