#pragma once

#include <functional>

#include "shell/app/app_config.hpp"

namespace vantrel::shell::platform {

// One window per session: the first start owns the application's name on
// the session bus and calls `bring_to_front` when a later start asks for
// the window; a later start asks so and ends the process with status 0.
// Without a session bus every start runs on its own.
void keep_one_instance(const AppIdentity& identity, std::function<void()> bring_to_front);

}  // namespace vantrel::shell::platform
