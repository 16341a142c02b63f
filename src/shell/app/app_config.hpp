#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/access/access_decision.hpp"
#include "shell/access/page_url.hpp"

namespace vantrel::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty when none
    std::string build;        // empty when none

    bool operator==(const SemanticVersion&) const = default;
};

// Who the application is; the page can ask for identifier, name and version.
struct AppIdentity {
    std::string identifier;  // also names the web view's data folder
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    std::string package_name;
    std::string package_description;
    std::string package_authors;
};

// The base address the window's application-relative address resolves against.
struct FrontendAddress {
    std::string url;  // absolute, as configured
    Origin origin;
    bool development = false;  // the local development server, not the shipped page
};

// A window icon as straight 8-bit RGBA rows, top row first.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, static storage
};

struct WindowConfig {
    std::string label;
    std::string url;  // application-relative, resolved against the frontend address
    std::string title;
    double width = 0;  // logical pixels of the content area
    double height = 0;
    bool centred = false;  // false: the system places the window
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::string user_agent;  // empty: the web view's own
    bool file_drop_handled_by_shell = true;
    bool zoom_hotkeys = false;
    bool javascript = true;
    bool developer_tools = false;
    bool incognito = false;
    bool autofill = true;
    WindowIcon icon;
};

struct SecurityConfig {
    std::optional<std::string> content_security_policy;      // shipped build
    std::optional<std::string> dev_content_security_policy;  // development build
    bool freeze_prototype = false;
    bool asset_protocol = false;  // reading local files from the page
    bool ignore_tls_errors = false;
};

// The fixed configuration the shell runs with.
struct AppConfig {
    AppIdentity identity;
    FrontendAddress frontend;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    AccessTable access;
};

}  // namespace vantrel::shell
