#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/app/app_handle.hpp"
#include "watch/json.hpp"  // CommandReply holds a value

namespace vantrel::shell {

// One command call from the page that the access rules let through.
struct CommandCall {
    std::string_view command;
    const Json& args;
    const AppHandle& app;
};

// The one answer to a handled call.
struct CommandReply {
    bool ok = true;
    Json value;
    // Run on the command's worker once the answer is queued for the page:
    // what it emits reaches the page after the answer. Empty for nothing.
    std::function<void()> after_answer;

    static CommandReply success(Json value) { return of(true, std::move(value)); }
    static CommandReply error(Json value) { return of(false, std::move(value)); }

  private:
    static CommandReply of(bool ok, Json value) {
        CommandReply reply;
        reply.ok = ok;
        reply.value = std::move(value);
        return reply;
    }
};

// Returns the answer of a handled call, or nothing when the name is not one
// of the handler's; the shell then answers with its own error. Runs on one of
// the shell's worker threads, never on the UI thread.
using CommandHandler = std::function<std::optional<CommandReply>(const CommandCall&)>;

// The shell's error for a command whose managed state is not registered.
CommandReply missing_state_error(std::string_view command, std::string_view state_type);

// The shell's error for a name that no handler takes.
CommandReply unknown_command_error(std::string_view command);

// Called once on the main thread after the configured windows are open;
// false is a fatal error.
using SetupHook = std::function<bool(const AppHandle&)>;

}  // namespace vantrel::shell
