/*
 * Tests the access table that decides which page operations a window's page may call. For a given
 * origin, every grant names the window labelled main and that origin. Window-changing operations
 * are not granted, and every other operation up to app_version is. is_granted matches the window
 * label exactly and the page's scheme, host and port, ignoring path, query and fragment. A
 * development build grants the local frontend server's origin in place of the production one.
 */
#include "config/access_rules.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config/app_config_builder.hpp"

namespace vantrel::config {
namespace {

using shell::PageOperation;

// The production origin as scheme, host and port (https on 443); every grant must carry exactly
// this triple.
const shell::Origin PRODUCTION{"https", "interview.kestrova.example", 443};

// Operations that change or create windows; the table must grant none of them and must grant every
// other operation.
const std::set<PageOperation> WINDOW_CHANGES{
    PageOperation::window_set_always_on_top,
    PageOperation::window_set_position,
    PageOperation::window_set_size,
    PageOperation::window_close,
    PageOperation::window_hide,
    PageOperation::window_set_content_protected,
    PageOperation::window_create,
};

TEST(AccessTable, GrantsOnlyToTheMainWindowAndTheOwnOrigin) {
    const shell::AccessTable table = build_access_table(PRODUCTION);
    ASSERT_FALSE(table.grants.empty());
    for (const shell::AccessGrant& grant : table.grants) {
        EXPECT_EQ(grant.window, "main");
        EXPECT_EQ(grant.pages, PRODUCTION);
    }
}

TEST(AccessTable, GrantsNoWindowChange) {
    const shell::AccessTable table = build_access_table(PRODUCTION);
    for (const shell::AccessGrant& grant : table.grants) {
        EXPECT_EQ(WINDOW_CHANGES.count(grant.operation), 0u)
            << shell::operation_name(grant.operation);
    }
}

TEST(AccessTable, GrantsCommandsEventsQueriesToggleAndIdentity) {
    const shell::AccessTable table = build_access_table(PRODUCTION);
    std::set<PageOperation> granted;
    for (const shell::AccessGrant& grant : table.grants) {
        granted.insert(grant.operation);
    }
    // Walks the enumerator values 0 through app_version by casting each integer, so the check
    // covers exactly the operations in that range.
    for (int value = 0; value <= static_cast<int>(PageOperation::app_version); ++value) {
        const auto operation = static_cast<PageOperation>(value);
        // Granted exactly when the operation is not a window change; both directions are checked.
        EXPECT_EQ(granted.count(operation) == 1, WINDOW_CHANGES.count(operation) == 0)
            << shell::operation_name(operation);
    }
}

struct DecisionCase {
    const char* window;
    const char* page;
    PageOperation operation;
    bool granted;
};

class IsGranted : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(IsGranted, DecidesFromWindowOperationAndTheCallersOrigin) {
    const shell::AccessTable table = build_access_table(PRODUCTION);
    const auto& c = GetParam();
    EXPECT_EQ(shell::is_granted(table, c.window, c.page, c.operation), c.granted)
        << c.window << " " << c.page << " " << shell::operation_name(c.operation);
}

// The rejections test each part in turn: another window label or the label's case, http in place
// of https, another port, and another host. They also cover a host that only begins with the right
// one, a non-network page and an empty string. Path, query and fragment do not change the
// decision.
INSTANTIATE_TEST_SUITE_P(
    Calls, IsGranted,
    ::testing::Values(
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::invoke_command,
                     true},
        DecisionCase{"main", "https://interview.kestrova.example/room/7?x#y",
                     PageOperation::invoke_command, true},
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::listen_event,
                     true},
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::unlisten_event,
                     true},
        DecisionCase{"main", "https://interview.kestrova.example/",
                     PageOperation::window_inner_size, true},
        DecisionCase{"main", "https://interview.kestrova.example/",
                     PageOperation::window_toggle_maximize, true},
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::app_version,
                     true},
        DecisionCase{"main", "https://interview.kestrova.example/",
                     PageOperation::window_set_always_on_top, false},
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::window_close,
                     false},
        DecisionCase{"main", "https://interview.kestrova.example/", PageOperation::window_create,
                     false},
        DecisionCase{"other", "https://interview.kestrova.example/", PageOperation::invoke_command,
                     false},
        DecisionCase{"Main", "https://interview.kestrova.example/", PageOperation::invoke_command,
                     false},
        DecisionCase{"main", "http://interview.kestrova.example/", PageOperation::invoke_command,
                     false},
        DecisionCase{"main", "https://interview.kestrova.example:8443/",
                     PageOperation::invoke_command, false},
        DecisionCase{"main", "https://evil.example/", PageOperation::invoke_command, false},
        DecisionCase{"main", "https://evil.example/", PageOperation::listen_event, false},
        DecisionCase{"main", "https://evil.example/", PageOperation::window_title, false},
        DecisionCase{"main", "https://interview.kestrova.example.evil.example/",
                     PageOperation::invoke_command, false},
        DecisionCase{"main", "http://localhost:3000/", PageOperation::invoke_command, false},
        DecisionCase{"main", "about:blank", PageOperation::invoke_command, false},
        DecisionCase{"main", "", PageOperation::invoke_command, false}));

// The development address comes from DEV_FRONTEND_URL with the development flag. Any path on that
// server is granted, while a neighbouring port and the production origin are not.
TEST(AccessTable, DevelopmentBuildOwnsTheLocalServerAndNotProduction) {
    const shell::AppConfig dev = build_app_config_for(DEV_FRONTEND_URL, true);
    EXPECT_TRUE(shell::is_granted(dev.access, "main", "http://localhost:3000/",
                                  PageOperation::invoke_command));
    EXPECT_TRUE(shell::is_granted(dev.access, "main", "http://localhost:3000/other/path",
                                  PageOperation::listen_event));
    EXPECT_FALSE(shell::is_granted(dev.access, "main", "https://interview.kestrova.example/",
                                   PageOperation::invoke_command));
    EXPECT_FALSE(shell::is_granted(dev.access, "main", "http://localhost:3001/",
                                   PageOperation::invoke_command));
}

}  // namespace
}  // namespace vantrel::config
