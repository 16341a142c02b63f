#include "shell/host/host.hpp"

namespace vantrel::shell {

// WebView2 names its browser process, whose descendants are all the engine's,
// through engine_started, and its runtime's folder goes with it. Until the
// first engine has, the program's descendants that run the runtime's one
// executable are the engine's ("Process model for WebView2 apps", Microsoft
// Learn: every WebView2 process is an msedgewebview2.exe).
EngineProcesses engine_processes_before_start() {
    EngineProcesses engine;
    engine.helper_file_name = "msedgewebview2.exe";
    engine.paths = PathRules::windows;
    return engine;
}

}  // namespace vantrel::shell
