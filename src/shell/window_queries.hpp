#pragma once

#include "shell/command.hpp"
#include "shell/page_operation.hpp"

class wxTopLevelWindow;

namespace vantrel::shell {

// Answers a window operation from the window's state, on the UI thread.
// Sizes and positions are physical pixels; monitors are
// {"name","position":{"x","y"},"size":{"width","height"},"scaleFactor"}.
// Operations that change the window are not implemented here: the access
// rules never grant them, and a grant alone would not make them work.
CommandReply perform_window_operation(wxTopLevelWindow& window, PageOperation operation,
                                      const Json& args);

}  // namespace vantrel::shell
