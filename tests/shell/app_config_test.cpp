/*
 * Checks the configuration the shell is built from: identity texts and the parsed version, the
 * single main window and its settings, and the icon's pixel buffer. It also covers security
 * defaults, the start address, and the access table derived from the frontend origin. An
 * unparsable or unsupported frontend address ends the process with a message, which is checked
 * with death tests.
 */
#include "config/app_config_builder.hpp"

#include <gtest/gtest.h>

#include "shell/access/page_url.hpp"

namespace vantrel::config {
namespace {

TEST(AppConfig, IdentityTextsAndVersion) {
    const shell::AppConfig config = build_app_config();
    EXPECT_EQ(config.identity.identifier, "com.mirovane.app");
    EXPECT_EQ(config.identity.product_name, "Vantrel");
    EXPECT_EQ(config.identity.version_text, "0.1.0");
    // The version text is parsed into the numbered parts 0, 1 and 0, with both string parts empty.
    EXPECT_EQ(config.identity.version, (shell::SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(config.identity.package_name, "kestrova");
    EXPECT_EQ(config.identity.package_description, "Kestrova Desktop App");
    EXPECT_EQ(config.identity.package_authors, "you");
}

TEST(AppConfig, OneMainWindowAsConfigured) {
    const shell::AppConfig config = build_app_config();
    ASSERT_EQ(config.windows.size(), 1u);
    const shell::WindowConfig& window = config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Kestrova");
    EXPECT_EQ(window.width, 1280.0);
    EXPECT_EQ(window.height, 800.0);
    EXPECT_FALSE(window.centred);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_FALSE(window.fullscreen || window.maximized);
    EXPECT_TRUE(window.visible && window.focus && window.decorations);
    EXPECT_FALSE(window.always_on_top || window.content_protected || window.skip_taskbar);
    EXPECT_EQ(window.user_agent,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Mirovane/1.0");
    EXPECT_TRUE(window.file_drop_handled_by_shell);
    EXPECT_FALSE(window.zoom_hotkeys);
    EXPECT_TRUE(window.javascript);
    EXPECT_FALSE(window.developer_tools);
    EXPECT_FALSE(window.incognito);
}

TEST(AppConfig, IconIsSixteenBySixteenRgba) {
    const shell::WindowIcon icon = build_app_config().windows.front().icon;
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(icon.height, 16);
    // 16 by 16 pixels at four bytes each is 1024 bytes.
    ASSERT_EQ(icon.rgba.size(), 1024u);
    bool any_opaque = false;
    // Starting at 3 and stepping by 4 reads only each pixel's alpha byte; at least one pixel must
    // be fully opaque.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
        any_opaque = any_opaque || icon.rgba[i] == 0xff;
    }
    EXPECT_TRUE(any_opaque);
}

TEST(AppConfig, SecurityDefaultsAddNothingAndIgnoreNoCertificateError) {
    const shell::SecurityConfig security = build_app_config().security;
    EXPECT_FALSE(security.content_security_policy.has_value());
    EXPECT_FALSE(security.dev_content_security_policy.has_value());
    EXPECT_FALSE(security.freeze_prototype);
    EXPECT_FALSE(security.asset_protocol);
    EXPECT_FALSE(security.ignore_tls_errors);
}

TEST(AppConfig, ThisBuildLoadsItsFrontendRoot) {
    const shell::AppConfig config = build_app_config();
    // Resolving the window's relative url against the frontend url must give the frontend url
    // itself, so the window starts at the frontend root.
    const std::string start =
        shell::resolve_app_url(config.frontend.url, config.windows.front().url);
    EXPECT_EQ(start, config.frontend.url);
    // Which branch runs depends on how the build was configured; a production frontend must use
    // https on the default port.
    if (config.frontend.development) {
        EXPECT_EQ(start, "http://localhost:3000/");
    } else {
        EXPECT_EQ(config.frontend.origin.scheme, "https");
        EXPECT_EQ(config.frontend.origin.port, 443);
    }
}

TEST(AppConfig, AccessTableFollowsTheFrontendOrigin) {
    // A non-default origin with an explicit port shows that the table is built from the parsed
    // frontend origin.
    const shell::AppConfig config = build_app_config_for("http://127.0.0.1:4567/", true);
    EXPECT_EQ(config.frontend.origin, (shell::Origin{"http", "127.0.0.1", 4567}));
    ASSERT_FALSE(config.access.grants.empty());
    for (const shell::AccessGrant& grant : config.access.grants) {
        EXPECT_EQ(grant.pages, config.frontend.origin);
    }
}

TEST(AppConfigDeathTest, AnUnparsableFrontendAddressIsFatal) {
    // EXPECT_DEATH runs the call in a child process and matches its error output against the
    // pattern; both a non-URL and an ftp address must end the process.
    EXPECT_DEATH(build_app_config_for("not a url", false), "invalid frontend address: not a url");
    EXPECT_DEATH(build_app_config_for("ftp://host.example/", false), "invalid frontend address");
}

}  // namespace
}  // namespace vantrel::config
