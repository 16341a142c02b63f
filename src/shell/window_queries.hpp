#pragma once

#include "shell/command.hpp"
#include "shell/page_operation.hpp"

class wxTopLevelWindow;

namespace vantrel::shell {

// Answers a window operation from the window's state, on the UI thread.
// Sizes and positions are physical pixels; monitors are
// {"name","position":{"x","y"},"size":{"width","height"},"scaleFactor"}.
// Of the operations that change the window, only the maximize toggle is
// implemented: the access rules grant no other, and a grant alone would not
// make one work.
CommandReply perform_window_operation(wxTopLevelWindow& window, PageOperation operation,
                                      const Json& args);

}  // namespace vantrel::shell
