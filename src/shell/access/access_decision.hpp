#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/access/page_operation.hpp"
#include "shell/access/page_url.hpp"

namespace vantrel::shell {

// One grant: this operation, for pages of this origin, in this window.
struct AccessGrant {
    std::string window;
    Origin pages;
    PageOperation operation = PageOperation::invoke_command;
};

// Grants only: whatever no grant names is refused.
struct AccessTable {
    std::vector<AccessGrant> grants;
};

// The decision for one call: a grant for this window, this operation and
// the origin of the calling page's address. Decided from the address as
// it is now, so a page that navigates away loses access at once.
bool is_granted(const AccessTable& table, std::string_view window, std::string_view page_url,
                PageOperation operation);

}  // namespace vantrel::shell
