#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/page_bridge.hpp"

class wxTopLevelWindow;
class wxWebView;

namespace vantrel::shell {

// The bridge's view of the main window. It outlives the window: once the
// window is gone, scripts and queries have nothing to reach and are dropped.
class WindowHost final : public BridgeWindow {
  public:
    void attach(wxTopLevelWindow& frame, wxWebView& view);
    void detach();
    // The event loop has ended: nothing more is queued for the UI thread.
    void end_loop();

    std::string main_frame_url() const override;
    void run_bridge_script(const std::string& script) override;
    CommandReply window_operation(PageOperation operation, const Json& args) override;
    bool post_to_ui(std::function<void()> work) override;

  private:
    wxTopLevelWindow* frame_ = nullptr;
    wxWebView* view_ = nullptr;
    std::atomic<bool> loop_running_{true};
};

}  // namespace vantrel::shell
