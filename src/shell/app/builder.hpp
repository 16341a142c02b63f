#pragma once

#include <memory>

#include "shell/app/app_handle.hpp"
#include "shell/app/command.hpp"

namespace vantrel::shell {

// What the program hands to the shell before it runs.
struct Builder {
    StateRegistry states;
    CommandHandler command_handler;
    SetupHook setup_hook;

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
};

}  // namespace vantrel::shell
