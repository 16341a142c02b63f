/*
 * Puts the log under GLib's user state folder, in a subfolder per app identifier, or returns an
 * empty path when no such folder is known.
 */
#include <glib.h>

#include "shell/app/log_location.hpp"

namespace vantrel::shell {

std::filesystem::path log_file_path(const AppIdentity& identity) {
    const gchar* state = g_get_user_state_dir();
    if (state == nullptr || *state == '\0') {
        return {};
    }
    return std::filesystem::path(state) / identity.identifier / "vantrel.log";
}

}  // namespace vantrel::shell
