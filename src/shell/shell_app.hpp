#pragma once

#include <memory>
#include <optional>

#include <wx/app.h>

#include "shell/app_config.hpp"
#include "shell/builder.hpp"
#include "shell/event_relay.hpp"
#include "shell/page_bridge.hpp"
#include "shell/window_host.hpp"

namespace vantrel::shell {

// The toolkit application: opens the configured window, then calls the
// setup hook once from the running event loop.
class ShellApp : public wxApp {
  public:
    ShellApp(Builder builder, AppConfig config);

    bool OnInit() override;
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;

    // After the event loop has returned: no more events or answers.
    void loop_ended();

  private:
    void call_setup_hook();

    Builder builder_;
    AppConfig config_;
    std::shared_ptr<EventRelay> relay_;
    std::unique_ptr<WindowHost> host_;
    std::optional<AppHandle> handle_;
    std::unique_ptr<PageBridge> bridge_;
};

}  // namespace vantrel::shell
