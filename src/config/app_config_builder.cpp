/*
 * Assembles the application's configuration from fixed identity and main-window settings, a
 * frontend address, and an access table built from that address's origin. build_app_config picks
 * the development or production address with a compile-time switch and passes it to
 * build_app_config_for. That function checks both built-in addresses before parsing the chosen
 * one, so a bad address goes to fatal_error even in a build that would not load it.
 */
#include "config/app_config_builder.hpp"

#include <string>

#include "config/access_rules.hpp"
#include "config/semantic_version.hpp"
#include "config/window_icon.hpp"
#include "shell/access/page_url.hpp"
#include "shell/app/fatal.hpp"

#ifndef VANTREL_FRONTEND_URL
#error "VANTREL_FRONTEND_URL must name the production address"
#endif
#ifndef VANTREL_DEV_FRONTEND
// Without this definition the production address is used.
#define VANTREL_DEV_FRONTEND 0
#endif

namespace vantrel::config {

namespace {

constexpr std::string_view IDENTIFIER = "com.mirovane.app";
constexpr std::string_view PRODUCT_NAME = "Vantrel";
constexpr std::string_view VERSION_TEXT = "0.1.0";
constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Mirovane/1.0";

shell::AppIdentity identity() {
    shell::AppIdentity identity;
    identity.identifier = IDENTIFIER;
    identity.product_name = PRODUCT_NAME;
    identity.version_text = VERSION_TEXT;
    // The version text must parse as a semantic version; otherwise fatal_error is called before
    // the identity is returned.
    const auto version = parse_semantic_version(VERSION_TEXT);
    if (!version) {
        shell::fatal_error("invalid version text: " + std::string(VERSION_TEXT));
    }
    identity.version = *version;
    identity.package_name = "kestrova";
    identity.package_description = "Kestrova Desktop App";
    identity.package_authors = "you";
    return identity;
}

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    window.label = MAIN_WINDOW_LABEL;
    window.url = "index.html";
    window.title = "Kestrova";
    window.width = 1280.0;
    window.height = 800.0;
    window.centred = false;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.fullscreen = false;
    window.maximized = false;
    window.focus = true;
    window.visible = true;
    window.decorations = true;
    window.always_on_top = false;
    window.content_protected = false;
    window.skip_taskbar = false;
    window.user_agent = USER_AGENT;
    window.file_drop_handled_by_shell = true;
    window.zoom_hotkeys = false;
    window.javascript = true;
    window.developer_tools = false;
    window.incognito = false;
    window.autofill = true;
    window.icon = window_icon();
    return window;
}

shell::FrontendAddress frontend_address(std::string_view url, bool development) {
    const auto origin = shell::origin_of(url);
    // Only http and https origins are accepted; a file address, or one that origin_of cannot
    // parse, goes to fatal_error.
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
        shell::fatal_error("invalid frontend address: " + std::string(url));
    }
    return {std::string(url), *origin, development};
}

}  // namespace

shell::AppConfig build_app_config_for(std::string_view frontend_url, bool development) {
    shell::AppConfig config;
    config.identity = identity();
    config.windows.push_back(main_window());
    // Both addresses are checked, whichever one this build uses.
    frontend_address(DEV_FRONTEND_URL, true);
    frontend_address(VANTREL_FRONTEND_URL, false);
    // Only this third result is stored; the two calls before it only validate.
    config.frontend = frontend_address(frontend_url, development);
    config.security = shell::SecurityConfig{};
    // The grants are tied to the chosen frontend's origin, so only pages from that address receive
    // them.
    config.access = build_access_table(config.frontend.origin);
    return config;
}

shell::AppConfig build_app_config() {
    if (VANTREL_DEV_FRONTEND) {
        return build_app_config_for(DEV_FRONTEND_URL, true);
    }
    return build_app_config_for(VANTREL_FRONTEND_URL, false);
}

}  // namespace vantrel::config
