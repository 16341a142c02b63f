/*
 * Checks event names and passes the handle's requests on to the shared sink, window control and
 * engine roots. Any of these may be missing; a missing one gives false, does nothing or returns an
 * empty process set rather than failing.
 */
#include "shell/app/app_handle.hpp"

namespace vantrel::shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool AppHandle::emit(std::string_view event, const Json& payload) const {
    // A null sink pointer and an empty function inside it both count as a shell that cannot take
    // the event.
    if (!is_valid_event_name(event) || !sink_ || !*sink_) {
        return false;
    }
    return (*sink_)(event, payload);
}

bool AppHandle::main_window_shown() const {
    return window_ && window_->is_shown && window_->is_shown();
}

void AppHandle::close_main_window() const {
    if (window_ && window_->close) {
        window_->close();
    }
}

EngineProcesses AppHandle::engine_processes() const {
    return engine_ ? engine_->current() : EngineProcesses{};
}

}  // namespace vantrel::shell
