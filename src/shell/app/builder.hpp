#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "shell/app/app_handle.hpp"
#include "shell/app/command.hpp"

namespace vantrel::shell {

// What the program hands to the shell before it runs.
struct Builder {
    StateRegistry states;
    CommandHandler command_handler;
    SetupHook setup_hook;
    // Commands whose place among the page's calls does not matter: answered as
    // they arrive instead of after the calls before them.
    std::set<std::string, std::less<>> unordered_commands;

    template <class T>
    Builder& manage(std::unique_ptr<T> state) {
        states.manage(std::move(state));
        return *this;
    }
    Builder& invoke_handler(CommandHandler handler) {
        command_handler = std::move(handler);
        return *this;
    }
    Builder& setup(SetupHook hook) {
        setup_hook = std::move(hook);
        return *this;
    }
    Builder& unordered_command(std::string command) {
        unordered_commands.insert(std::move(command));
        return *this;
    }
};

}  // namespace vantrel::shell
