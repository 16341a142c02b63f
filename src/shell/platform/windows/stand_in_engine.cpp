// The web engine of builds without the WebView2 SDK (the mingw-w64 build
// under Wine): it shows no page, and says so on standard error. Everything
// around it is the real program. Tests play the page through it:
//   VANTREL_STAND_IN_PAGE_MESSAGES names a file of messages, one a line:
//     the sending document's address, one space, and the text the bridge's
//     post function sends (token and body); delivered once the web view
//     counts as started, in order, on the UI thread;
//   VANTREL_STAND_IN_SCRIPT_LOG names a file that receives every script the
//     bridge runs in the document, one a line: the id of the thread that ran
//     it, one space, the script.
// The WebView2 engine knows neither variable.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform {

namespace {

constexpr const wchar_t* PAGE_MESSAGES_VARIABLE = L"VANTREL_STAND_IN_PAGE_MESSAGES";
constexpr const wchar_t* SCRIPT_LOG_VARIABLE = L"VANTREL_STAND_IN_SCRIPT_LOG";

std::wstring environment_value(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::vector<std::string> lines_of(const std::wstring& path) {
    std::vector<std::string> lines;
    FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    std::fclose(file);
    return lines;
}

class StandInEngine final : public WebEngine {
  public:
    StandInEngine(EngineOptions options, EngineEvents events)
        : options_(std::move(options)), events_(std::move(events)) {
        const std::wstring log = environment_value(SCRIPT_LOG_VARIABLE);
        log_ = log.empty() ? nullptr : _wfopen(log.c_str(), L"ab");
    }

    ~StandInEngine() override {
        *alive_ = false;
        if (log_ != nullptr) {
            std::fclose(log_);
        }
    }

    void start() {
        std::fprintf(stderr,
                     "vantrel: this build's web engine is a stand-in: no page is shown (%s)\n",
                     options_.start_url.c_str());
        std::fflush(stderr);
        events_.post([this, alive = alive_] {
            if (!*alive) {
                return;
            }
            started_ = true;
            events_.started();
            for (std::string& line : lines_of(environment_value(PAGE_MESSAGES_VARIABLE))) {
                deliver(std::move(line));
            }
        });
    }

    void set_bounds(const RECT&) override {}
    void parent_moved() override {}
    void take_focus() override {}

    std::string current_address() const override {
        return started_ ? options_.start_url : std::string();
    }

    void run_script(const std::string& script) override {
        if (log_ == nullptr) {
            return;
        }
        std::string line = std::to_string(GetCurrentThreadId()) + " ";
        for (char c : script) {
            line += c == '\n' ? ' ' : c;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), log_);
        std::fflush(log_);
    }

  private:
    void deliver(std::string line) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            return;
        }
        auto message = posted_page_message(line.substr(0, space), line.substr(space + 1));
        if (message) {
            events_.post([this, alive = alive_, message = std::move(*message)] {
                if (*alive) {
                    events_.receive(message);
                }
            });
        }
    }

    EngineOptions options_;
    EngineEvents events_;
    bool started_ = false;
    FILE* log_ = nullptr;
    // Work already queued for the UI thread may outlive the engine.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<WebEngine> start_web_engine(HWND, EngineOptions options, EngineEvents events,
                                            std::string&) {
    auto engine = std::make_unique<StandInEngine>(std::move(options), std::move(events));
    engine->start();
    return engine;
}

}  // namespace vantrel::shell::platform
