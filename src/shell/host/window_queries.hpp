#pragma once

#include "shell/access/page_operation.hpp"
#include "shell/app/command.hpp"
#include "shell/host/host.hpp"

namespace vantrel::shell {

// Answers a window operation from the host's window, on the UI thread.
// Sizes and positions are physical pixels; monitors are
// {"name","position":{"x","y"},"size":{"width","height"},"scaleFactor"}.
// Of the operations that change the window, only the maximize toggle is
// implemented: the access rules grant no other, and a grant alone would not
// make one work.
CommandReply perform_window_operation(Host& host, PageOperation operation);

}  // namespace vantrel::shell
