// WebView2 specifics, reached through wxWebView::GetNativeBackend(), which
// the Edge backend of wxWidgets 3.2 fills with the ICoreWebView2 once
// WebView2 has started (asynchronously, after Create()).
//
// WebView2 has no separate script world, so the page API and the bridge
// share the page's world; the checks that matter are made here, in the
// host: WebMessageReceived names the document that sent each message, and
// messages from frames go to frame objects this shell never subscribes to.
#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>
#include <wrl/event.h>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <memory>
#include <string>

#include "config/url.hpp"
#include "shell/bridge_script.hpp"
#include "shell/web_view_platform.hpp"

namespace vantrel::shell::platform {

namespace {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

// Scripts added on document creation run in every frame; only the top
// document gets the API. JSON and postMessage are taken before the page's
// own scripts run.
constexpr const char* POST_FUNCTION =
    "((webview, post) => (token, body) => post.call(webview, token + body))"
    "(window.chrome.webview, window.chrome.webview.postMessage)";

std::string utf8_of(const wchar_t* text) {
    return text == nullptr ? std::string() : wxString(text).utf8_string();
}

struct Startup {
    std::function<void(const PageMessage&)> receive;
    std::string start_url;
    std::string user_agent;
    bool zoom_hotkeys = false;
    bool javascript = true;
    bool developer_tools = false;
    wxTimer* timer = nullptr;
};

void install(ICoreWebView2* core, const std::shared_ptr<Startup>& startup) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(core->get_Settings(&settings))) {
        settings->put_IsScriptEnabled(startup->javascript ? TRUE : FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(startup->developer_tools ? TRUE : FALSE);
        settings->put_IsZoomControlEnabled(startup->zoom_hotkeys ? TRUE : FALSE);
        ComPtr<ICoreWebView2Settings2> settings2;
        if (!startup->user_agent.empty() && SUCCEEDED(settings.As(&settings2))) {
            settings2->put_UserAgent(wxString::FromUTF8(startup->user_agent).wc_str());
        }
    }
    EventRegistrationToken token{};
    core->add_WebMessageReceived(
        Callback<ICoreWebView2WebMessageReceivedEventHandler>(
            [startup](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                LPWSTR source = nullptr;
                LPWSTR message = nullptr;
                if (FAILED(args->get_Source(&source)) ||
                    FAILED(args->TryGetWebMessageAsString(&message))) {
                    CoTaskMemFree(source);
                    return S_OK;  // not a string: not from the bridge
                }
                PageMessage page_message;
                page_message.page_url = utf8_of(source);
                const std::string text = utf8_of(message);
                CoTaskMemFree(source);
                CoTaskMemFree(message);
                // The bridge posts its token followed by the message body.
                if (text.size() < BRIDGE_TOKEN_LENGTH) {
                    return S_OK;
                }
                page_message.token = text.substr(0, BRIDGE_TOKEN_LENGTH);
                page_message.body = text.substr(BRIDGE_TOKEN_LENGTH);
                startup->receive(page_message);
                return S_OK;
            })
            .Get(),
        &token);
}

}  // namespace

void prepare_web_runtime(const AppIdentity&) {
    // wxWidgets gives WebView2 the user data folder
    // %LOCALAPPDATA%\<application name>; the shell names the application
    // after its identifier before the web view is created.
}

void configure_web_view(wxWebView& view, const AppConfig& config, const WindowConfig& window,
                        std::function<void(const PageMessage&)> receive,
                        const std::string& start_url) {
    // wxWidgets keeps scripts added before WebView2 is ready and adds them
    // as soon as it is, before any page of ours loads.
    const std::string script =
        "if (window === window.top) {\n" + page_api_script() + "\n" +
        bridge_world_script(config::serialise_origin(config.frontend.origin), POST_FUNCTION) +
        "\n}";
    view.AddUserScript(wxString::FromUTF8(script), wxWEBVIEW_INJECT_AT_DOCUMENT_START);

    auto startup = std::make_shared<Startup>();
    startup->receive = std::move(receive);
    startup->start_url = start_url;
    startup->user_agent = window.user_agent;
    startup->zoom_hotkeys = window.zoom_hotkeys;
    startup->javascript = window.javascript;
    startup->developer_tools = window.developer_tools;

    // wxWidgets 3.2 announces no "ready"; the native object appears once
    // WebView2 has started. Only then are the message handler and the
    // settings in place, and only then is the application's page loaded.
    startup->timer = new wxTimer(&view);
    view.Bind(
        wxEVT_TIMER,
        [&view, startup](wxTimerEvent&) {
            auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
            if (core == nullptr || startup->timer == nullptr) {
                return;
            }
            wxTimer* timer = startup->timer;
            startup->timer = nullptr;
            timer->Stop();
            // Not deleted inside its own event.
            view.CallAfter([timer] { delete timer; });
            install(core, startup);
            view.LoadURL(wxString::FromUTF8(startup->start_url));
        },
        startup->timer->GetId());
    startup->timer->Start(20);
}

void run_in_bridge_world(wxWebView& view, const std::string& script) {
    auto* core = static_cast<ICoreWebView2*>(view.GetNativeBackend());
    if (core != nullptr) {
        core->ExecuteScript(wxString::FromUTF8(script).wc_str(), nullptr);
    }
}

}  // namespace vantrel::shell::platform
